#!/usr/bin/env bash
# Copies the sources into COPY_DIR: the files git would commit (tracked and
# new ones, not ignored), or, outside a git checkout, every file but the
# build trees.
#   copy_sources.sh SOURCE_DIR COPY_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: copy_sources.sh SOURCE_DIR COPY_DIR" >&2
  exit 2
fi
src=$1 copy=$2
mkdir -p "$copy"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    tar -C "$src" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$copy" -xf -
else
  tar -C "$src" --exclude='./build*' -cf - . | tar -C "$copy" -xf -
fi
