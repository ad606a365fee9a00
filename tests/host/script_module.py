"""One of scripts/ loaded as a module, for the tests of its rules: the
scripts have no .py name to import them by."""
import os
import types


def load(name):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", name)
    module = types.ModuleType(name.replace("-", "_"))
    with open(path) as script:
        exec(compile(script.read(), path, "exec"), module.__dict__)
    return module
