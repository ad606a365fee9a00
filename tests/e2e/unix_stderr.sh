#!/usr/bin/env bash
# unix_stderr.sh WINE_RUN COMMAND [ARGS...]: runs COMMAND with its Unix
# standard error, which every Wine program it starts inherits, in a file
# named in QLX_UNIX_STDERR, and then copies the file to its own standard
# error. Wine 10's programs write some of their output there (uninstaller
# --list, its list) whatever standard output they are given; a program
# reads it from the file. The file lies beside WINE_RUN's prefix, where a
# Wine in a root of its own sees it too.
set -euo pipefail
prefix=$("$1" --prefix)
shift
file=$(mktemp "$prefix.stderr.XXXXXX")
trap 'cat "$file" >&2; rm -f "$file"' EXIT
status=0
QLX_UNIX_STDERR=$file "$@" 2>>"$file" || status=$?
exit "$status"
