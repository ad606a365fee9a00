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
mkdir -p "$copy"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    tar -C "$src" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$copy" -xf -
else
  tar -C "$src" --exclude='./build*' -cf - . | tar -C "$copy" -xf -
fi
case "$toolchain" in "$src"/*) toolchain=$copy/${toolchain#"$src"/} ;; esac

configure() {
  cmake -S "$copy" -B "$tree" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQLX_MKPAYLOAD="$mkpayload" >"$tmp/configure.log" 2>&1
}
configure || { cat "$tmp/configure.log" >&2; echo "FAIL: the unchanged copy does not configure" >&2; exit 1; }
cmake --build "$tree" --target qlx_install qlx_payload >"$tmp/build.log" 2>&1 ||
  { cat "$tmp/build.log" >&2; echo "FAIL: the unchanged copy does not build" >&2; exit 1; }
python3 "$here/layers.py" "$copy" >"$tmp/check.log" 2>&1 ||
  { cat "$tmp/check.log" >&2; echo "FAIL: the unchanged copy breaks the layers" >&2; exit 1; }

failures=0
# FILE INCLUDE TARGET FOLDER: FILE, of FOLDER, gains '#include "INCLUDE"'
# above its first include; TARGET builds it.
for break in "install/location.cpp app/setup_dlg.h qlx_install install" \
  "install/extract.cpp system/shortcut.h qlx_install install" \
  "codec/payload_walker.cpp win/handle.h qlx_payload codec"; do
  read -r file include target folder <<<"$break"
  cp "$copy/$file" "$tmp/saved"
  sed -i "0,/^#include/s|^#include|#include \"$include\"\\n#include|" "$copy/$file"
  line=$(grep -n "^#include \"$include\"" "$copy/$file" | cut -d: -f1)
  if cmake --build "$tree" --target "$target" >"$tmp/build.log" 2>&1; then
    echo "FAIL: $file including $include still builds" >&2
    failures=$((failures + 1))
  elif ! grep -q "$file:$line:.*$include: No such file" "$tmp/build.log"; then
    cat "$tmp/build.log" >&2
    echo "FAIL: $file including $include fails to build, but not for want of $include" >&2
    failures=$((failures + 1))
  else
    echo "build refuses: $(grep -o "$file:$line:.*$include: No such file.*" "$tmp/build.log" | sed "s|^.*/$file|$file|" | head -n 1)"
  fi
  if python3 "$here/layers.py" "$copy" >"$tmp/check.log" 2>&1; then
    echo "FAIL: layers.py passes $file including $include" >&2
    failures=$((failures + 1))
  elif ! grep -q "^$file:$line: includes $include of .*against the rule.*: $folder/ may use" "$tmp/check.log"; then
    cat "$tmp/check.log" >&2
    echo "FAIL: layers.py does not name the rule $file including $include breaks" >&2
    failures=$((failures + 1))
  else
    echo "check says: $(grep "^$file:$line:" "$tmp/check.log")"
  fi
  cp "$tmp/saved" "$copy/$file"
done

# A link against the table stops the configure and names the rule.
echo "target_link_libraries(qlx_install PUBLIC qlx_system)" >>"$copy/install/CMakeLists.txt"
if configure; then
  echo "FAIL: install/ linking system/ still configures" >&2
  failures=$((failures + 1))
elif ! grep -q "qlx_install (install/) links qlx_system (system/), against the rule" "$tmp/configure.log"; then
  cat "$tmp/configure.log" >&2
  echo "FAIL: install/ linking system/ stops the configure without naming the rule" >&2
  failures=$((failures + 1))
else
  echo "configure refuses: $(grep -A3 'layers: qlx_install' "$tmp/configure.log" | tr -s ' \n' ' ')"
fi

[ "$failures" -eq 0 ] || exit 1
echo "every break of the layers is refused and named"
