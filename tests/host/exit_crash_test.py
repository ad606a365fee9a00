"""The rule by which scripts/test runs a failed Windows test again: only
Wine's crash of a program whose tests all passed, at its exit."""
import os
import types
import unittest

# The script has no .py name to import it by.
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "exit-crash")
exit_crash = types.ModuleType("exit_crash")
with open(path) as script:
    exec(compile(script.read(), path, "exec"), exit_crash.__dict__)

PASSED = "[==========] 3 tests from 1 test suite ran. (705 ms total)\n[  PASSED  ] 3 tests.\n"
CRASH = "wine: Unhandled page fault on write access to 00000000 at address 004015C8 (thread 0024), starting debugger...\n"
STATUS = "wine-run: Z:\\build\\qlx_e2e.exe ended with status %d\n"

CASES = [
    # name, output, retried
    ("crash at exit", PASSED + CRASH + "Unhandled exception: page fault\n" + STATUS % 5, True),
    ("killed by SIGSEGV at exit", PASSED + STATUS % 139, True),
    ("one test failed", "[  FAILED  ] A.B (3 ms)\n" + PASSED + CRASH + STATUS % 5, False),
    ("failed, summary of the rest", "[  PASSED  ] 2 tests.\n[  FAILED  ] 1 test, listed below:\n" + STATUS % 1, False),
    ("a child crashed before the summary", CRASH + PASSED + STATUS % 1, False),
    ("plain status after passing", PASSED + STATUS % 1, False),
    ("killed at the time limit", PASSED + CRASH, False),
    ("no summary", "[ RUN      ] A.B\n" + CRASH + STATUS % 5, False),
    ("a crash after the program ended", PASSED + STATUS % 3 + CRASH, False),
    ("repeated, a crash after the last round", PASSED + "\nRepeating all tests (iteration 2) . . .\n\n" + PASSED + CRASH + STATUS % 5, False),
    ("two summaries", PASSED + PASSED + STATUS % 139, False),
]


class ExitCrashTest(unittest.TestCase):
    def test_only_wines_exit_crash_is_retried(self):
        for name, output, retried in CASES:
            with self.subTest(name):
                self.assertEqual(exit_crash.verdict(output)[0], retried, exit_crash.verdict(output)[1])


if __name__ == "__main__":
    unittest.main()
