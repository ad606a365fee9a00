#!/usr/bin/env bash
# Builds setup.exe once more, clean, from a copy of the sources at another
# path into a fresh tree at another path, and compares it byte for byte
# with the build's own. Paths of other lengths than the original ones make
# any path that leaks into the program show as a difference.
#   rebuild.sh SOURCE_DIR BINARY_DIR SETUP_EXE TOOLCHAIN_FILE MKPAYLOAD GENERATOR BUILD_TYPE
set -euo pipefail
if [ $# -ne 7 ]; then
  echo "usage: rebuild.sh SOURCE_DIR BINARY_DIR SETUP_EXE TOOLCHAIN_FILE MKPAYLOAD GENERATOR BUILD_TYPE" >&2
  exit 2
fi
src=$1 binary=$2 reference=$3 toolchain=$4 mkpayload=$5 generator=$6 build_type=$7

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qlx-rebuild.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
copy=$tmp/sources-of-the-same-commit
tree=$tmp/a-fresh-tree-elsewhere/win32
"$(dirname "$0")/copy_sources.sh" "$src" "$copy"
case "$toolchain" in "$src"/*) toolchain=$copy/${toolchain#"$src"/} ;; esac

cmake -S "$copy" -B "$tree" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQLX_MKPAYLOAD="$mkpayload" >"$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log" >&2; exit 1; }
cmake --build "$tree" --target setup >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log" >&2; exit 1; }

rebuilt=$tree/${reference#"$binary"/}
if ! cmp -s "$reference" "$rebuilt"; then
  echo "FAIL: the rebuilt setup.exe differs from $reference" >&2
  echo "sizes: $(stat -c %s "$reference") and $(stat -c %s "$rebuilt") bytes;" \
    "$(cmp -l "$reference" "$rebuilt" 2>/dev/null | wc -l) bytes differ, the first at:" >&2
  cmp -l "$reference" "$rebuilt" 2>/dev/null | head -n 8 >&2 || true
  exit 1
fi
echo "rebuilt setup.exe is identical: $(stat -c %s "$rebuilt") bytes"
