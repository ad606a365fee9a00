#!/usr/bin/env bash
# In a copy of the sources, breaks the layers one way at a time and checks
# that the build refuses each break and that layers.py names the rule: an
# include of app/ and of system/ from install/, and of win/ from codec/,
# fail to compile and are reported; a link of system/ from install/ stops
# the configure. The copy's own targets build first, unchanged, so that a
# failure below is the break's and nothing else's.
#   layers_refuse.sh SOURCE_DIR TOOLCHAIN_FILE MKPAYLOAD GENERATOR BUILD_TYPE
set -euo pipefail
if [ $# -ne 5 ]; then
  echo "usage: layers_refuse.sh SOURCE_DIR TOOLCHAIN_FILE MKPAYLOAD GENERATOR BUILD_TYPE" >&2
  exit 2
fi
src=$1 toolchain=$2 mkpayload=$3 generator=$4 build_type=$5
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qlx-layers.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
copy=$tmp/sources
tree=$tmp/win32
"$here/copy_sources.sh" "$src" "$copy"
case "$toolchain" in "$src"/*) toolchain=$copy/${toolchain#"$src"/} ;; esac

# The configure's output with CMake's wrapping undone, one line.
configure() {
  local status=0
  cmake -S "$copy" -B "$tree" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQLX_MKPAYLOAD="$mkpayload" >"$tmp/configure.log" 2>&1 || status=$?
  tr -s ' \n' '  ' <"$tmp/configure.log"
  return $status
}
build() { cmake --build "$tree" --target "$@"; }
check() { python3 "$here/layers.py" "$copy"; }

# must WHAT COMMAND...: COMMAND succeeds, or the run stops with its output.
must() {
  local what=$1
  shift
  "$@" >"$tmp/out.log" 2>&1 || { cat "$tmp/out.log" >&2; echo "FAIL: $what" >&2; exit 1; }
}
must "the unchanged copy does not configure" configure
must "the unchanged copy does not build" build qlx_install qlx_payload
must "the unchanged copy breaks the layers" check

failures=0
# refused WHAT PATTERN COMMAND...: COMMAND fails, with a line that matches
# PATTERN, which is printed after WHAT.
refused() {
  local what=$1 pattern=$2
  shift 2
  if "$@" >"$tmp/out.log" 2>&1; then
    echo "FAIL: $what: '$*' succeeds" >&2
  elif ! grep -q -- "$pattern" "$tmp/out.log"; then
    cat "$tmp/out.log" >&2
    echo "FAIL: $what: '$*' fails, but not with $pattern" >&2
  else
    echo "$what: $(grep -o -- "$pattern.*" "$tmp/out.log" | head -n 1 | sed "s/ Call Stack .*//" | cut -c1-400)"
    return 0
  fi
  failures=$((failures + 1))
}

# FILE INCLUDE TARGET FOLDER: FILE, of FOLDER, gains '#include "INCLUDE"'
# above its first include; TARGET builds it.
for break in "install/location.cpp app/setup_dlg.h qlx_install install" \
  "install/extract.cpp system/shortcut.h qlx_install install" \
  "codec/payload_walker.cpp win/handle.h qlx_payload codec"; do
  read -r file include target folder <<<"$break"
  cp "$copy/$file" "$tmp/saved"
  sed -i "0,/^#include/s|^#include|#include \"$include\"\\n#include|" "$copy/$file"
  line=$(grep -n "^#include \"$include\"" "$copy/$file" | cut -d: -f1)
  refused "build refuses" "$file:$line:.*$include: No such file" build "$target"
  refused "check says" "^$file:$line: includes $include of .*against the rule.*: $folder/ may use" check
  cp "$tmp/saved" "$copy/$file"
done

# A link against the table stops the configure and names the rule.
echo "target_link_libraries(qlx_install PUBLIC qlx_system)" >>"$copy/install/CMakeLists.txt"
refused "configure refuses" "qlx_install (install/) links qlx_system (system/), against the rule" configure

[ "$failures" -eq 0 ] || exit 1
echo "every break of the layers is refused and named"
