#!/usr/bin/env python3
"""Checks every include of the tree against the layer table.

    layers.py SOURCE_DIR [--edges]

Reads cmake/layers.txt (FOLDER: FOLDERS IT MAY USE -- why), finds each
C, C++ and resource file's folder (the longest folder of the table that
holds it), resolves each of its includes to a file of the tree (beside the
file, then from the root, then below each folder of the table, as the
build's include folders find them), and prints each include that reaches a
folder its row does not name, with the rule it breaks. Also refused: a file
in no folder of the table, a row naming a folder that has none, and a table
whose folders use each other in a circle. Exit status 0 when all holds,
1 otherwise. --edges prints the folders' uses as found, one a line, with
the number of includes behind each.
"""
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
ROW = re.compile(r"^([a-z0-9/]+):([a-z0-9/ ]*) -- (.*)$")


def read_table(path):
    uses, why, errors = {}, {}, []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            match = ROW.match(line)
            if not match:
                errors.append(f"{path}:{number}: not 'FOLDER: FOLDERS -- why': {line}")
                continue
            folder = match.group(1)
            if folder in uses:
                errors.append(f"{path}:{number}: {folder}/ has a second row")
            uses[folder] = match.group(2).split()
            why[folder] = match.group(3)
    for folder, used in uses.items():
        for other in used:
            if other not in uses:
                errors.append(f"{path}: {folder}/ may use {other}/, which has no row of its own")
    return uses, why, errors


def find_circle(uses):
    """A list of folders that use each other in a circle, or None."""
    state = {}

    def visit(folder, trail):
        state[folder] = "open"
        for other in uses.get(folder, []):
            if state.get(other) == "open":
                return trail[trail.index(other):] + [other]
            if other not in state:
                circle = visit(other, trail + [other])
                if circle:
                    return circle
        state[folder] = "done"
        return None

    for folder in uses:
        if folder not in state:
            circle = visit(folder, [folder])
            if circle:
                return circle
    return None


def tree_files(root):
    """The files git would commit (tracked and new), else every file outside build trees."""
    try:
        listing = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                 capture_output=True, check=True).stdout.decode()
        files = [name for name in listing.split("\0") if name]
        if files:
            return sorted(name for name in files if os.path.isfile(os.path.join(root, name)))
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith("build") and not d.startswith("."))
        for name in names:
            files.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(files)


def folder_of(path, folders):
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def resolve(root, includer, written, quoted, folders):
    """The files of the tree (relative to root) an include may name, nearest first."""
    if os.path.isabs(written):
        return []
    bases = []
    if quoted:
        bases.append(os.path.dirname(includer))
    bases.append("")
    # Below each folder of the table, and below its parent: "payload_format.h"
    # from codec/'s own include folder, "support/files.h" from the layer of
    # tests/support.
    for folder in folders:
        bases.append(folder)
        bases.append(os.path.dirname(folder))
    found = []
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, written))
        if candidate.startswith("..") or candidate in found:
            continue
        if os.path.isfile(os.path.join(root, candidate)):
            found.append(candidate)
    return found


def main(argv):
    if len(argv) < 2 or argv[1].startswith("-"):
        print("usage: " + __doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    show_edges = "--edges" in argv[2:]
    table = os.path.join(root, "cmake", "layers.txt")
    uses, why, errors = read_table(table)
    circle = find_circle(uses)
    if circle:
        errors.append(f"{table}: the folders use each other in a circle: " + " -> ".join(f + "/" for f in circle))
    folders = sorted(uses)

    edges = {}
    checked = 0
    for path in tree_files(root):
        if not path.endswith(SOURCE_SUFFIXES):
            continue
        folder = folder_of(path, folders)
        if folder is None:
            errors.append(f"{path}: its folder has no row in cmake/layers.txt")
            continue
        checked += 1
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                written = match.group(2)
                found = resolve(root, path, written, match.group(1) == '"', folders)
                if not found:
                    continue  # a system header, or one the build writes
                used = [folder_of(candidate, folders) for candidate in found]
                if folder in used:
                    continue
                allowed = [u for u in used if u in uses[folder]]
                if allowed:
                    edges[(folder, allowed[0])] = edges.get((folder, allowed[0]), 0) + 1
                    continue
                target = (used[0] or os.path.dirname(found[0]) or ".") + "/"
                named = written if found[0] == written else f"{written} ({found[0]})"
                may = ", ".join(f + "/" for f in uses[folder])
                rule = f"{folder}/ may use {may} only" if may else f"{folder}/ may use no other folder"
                errors.append(f"{path}:{number}: includes {named} of {target}, against the rule of "
                              f"cmake/layers.txt: {rule} ({why[folder]})")

    if show_edges:
        for (folder, used), count in sorted(edges.items()):
            print(f"{folder}/ -> {used}/ ({count})")
    for error in errors:
        print(error)
    if errors:
        print(f"layers: {len(errors)} broken", file=sys.stderr)
        return 1
    print(f"layers: {checked} files, {sum(edges.values())} includes across folders, "
          f"{len(edges)} uses, every one allowed by cmake/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
