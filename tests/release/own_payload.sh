#!/usr/bin/env bash
# A payload author's own setup.exe: a fresh tree configured with
# QLX_PAYLOAD builds product-setup/setup.exe carrying that payload byte for
# byte; a missing file stops the configure with a message naming it, and a
# file that is no payload stops the build at mkpayload verify.
#   own_payload.sh SOURCE_DIR TOOLCHAIN_FILE MKPAYLOAD GENERATOR BUILD_TYPE
set -euo pipefail
if [ $# -ne 5 ]; then
  echo "usage: own_payload.sh SOURCE_DIR TOOLCHAIN_FILE MKPAYLOAD GENERATOR BUILD_TYPE" >&2
  exit 2
fi
src=$1 toolchain=$2 mkpayload=$3 generator=$4 build_type=$5

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qlx-own-payload.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
tree=$tmp/tree
configure() {
  cmake -S "$src" -B "$tree" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQLX_MKPAYLOAD="$mkpayload" -DQLX_PAYLOAD="$1"
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if configure "$tmp/no-such-payload.bin" >"$tmp/missing.log" 2>&1; then
  fail "a missing QLX_PAYLOAD was accepted"
fi
# CMake wraps the message's lines.
tr -s ' \n' '  ' <"$tmp/missing.log" | grep -q "QLX_PAYLOAD is $tmp/no-such-payload.bin, which is not a file" ||
  { cat "$tmp/missing.log" >&2; fail "the configure error does not name the missing payload"; }

# Four files of a product of one's own, none of them the demo's.
for name in QLX.exe QLX.hlp Uninstall.exe QLX.cnt; do
  for i in $(seq 200); do echo "$name of a product of one's own, line $i"; done >"$tmp/$name"
done
"$mkpayload" build "$tmp/own.bin" "$tmp/QLX.exe" "$tmp/QLX.hlp" "$tmp/Uninstall.exe" "$tmp/QLX.cnt"
configure "$tmp/own.bin" >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log" >&2; fail "configure"; }
cmake --build "$tree" --target setup-product >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log" >&2; fail "build"; }
python3 - "$tree/product-setup/setup.exe" "$tmp/own.bin" <<'PY' || fail "the payload is not in setup.exe"
import sys
exe, payload = (open(path, "rb").read() for path in sys.argv[1:])
count = exe.count(payload)
print(f"product-setup/setup.exe: {len(exe)} bytes, carries the {len(payload)}-byte payload {count} time(s)")
sys.exit(0 if count == 1 else 1)
PY

cp "$tmp/QLX.hlp" "$tmp/not-a-payload.bin"
configure "$tmp/not-a-payload.bin" >"$tmp/configure2.log" 2>&1 || { cat "$tmp/configure2.log" >&2; fail "configure"; }
if cmake --build "$tree" --target setup-product >"$tmp/build2.log" 2>&1; then
  fail "a file that is no payload was built into setup.exe"
fi
grep -q "not-a-payload.bin: " "$tmp/build2.log" || { cat "$tmp/build2.log" >&2; fail "no message from mkpayload verify"; }
echo "own payload: built, carried byte for byte; missing and wrong files refused"
