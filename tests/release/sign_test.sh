#!/usr/bin/env bash
# Signs a copy of setup.exe through scripts/sign with a throwaway
# self-signed certificate whose key has a password, and checks what the
# signature must do: osslsigncode accepts it against that certificate, it
# comes off again leaving the original bytes, and a changed byte breaks it.
# Also: no signing without settings, a wrong password signs nothing, and
# the password shows in no output.
#   sign_test.sh SIGN_SCRIPT SETUP_EXE
set -euo pipefail
sign=$1 setup=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

password="throwaway-$RANDOM-$RANDOM"
QLX_TEST_PASSWORD=$password openssl req -x509 -newkey rsa:2048 -days 1 \
  -subj "/CN=Quorlax Throwaway Signer" -passout env:QLX_TEST_PASSWORD \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,digitalSignature,keyCertSign" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$tmp/key.pem" -out "$tmp/cert.pem" >/dev/null 2>&1
cp "$setup" "$tmp/setup.exe"

run_sign() {  # run_sign OUT [VAR=VALUE...]: scripts/sign with only the given settings
  local out=$1
  shift
  env -u QLX_SIGN_CERT -u QLX_SIGN_KEY -u QLX_SIGN_PASSWORD "$@" "$sign" "$tmp/setup.exe" "$out" \
    >"$out.log" 2>&1 </dev/null
}
settings=(QLX_SIGN_CERT="$tmp/cert.pem" QLX_SIGN_KEY="$tmp/key.pem")

if run_sign "$tmp/unset.exe"; then fail "signed without a certificate and key"; fi
[ ! -e "$tmp/unset.exe" ] || fail "an output appeared without settings"

if run_sign "$tmp/wrong.exe" "${settings[@]}" QLX_SIGN_PASSWORD="not-$password"; then
  fail "signed with a wrong password"
fi
[ ! -e "$tmp/wrong.exe" ] || fail "a wrong password left an output file"
grep -q "not-$password" "$tmp/wrong.exe.log" && fail "the wrong password shows in the output"

run_sign "$tmp/signed.exe" "${settings[@]}" QLX_SIGN_PASSWORD="$password" ||
  { cat "$tmp/signed.exe.log" >&2; fail "scripts/sign failed"; exit 1; }
grep -q "$password" "$tmp/signed.exe.log" && fail "the password shows in the output"
cmp -s "$tmp/setup.exe" "$setup" || fail "scripts/sign changed its input"

osslsigncode verify -CAfile "$tmp/cert.pem" -in "$tmp/signed.exe" >"$tmp/verify.log" 2>&1 ||
  { cat "$tmp/verify.log" >&2; fail "osslsigncode does not accept the signature"; }
grep -q "Text description: Quorlax for Text Setup" "$tmp/verify.log" ||
  fail "the signature does not describe the program"

osslsigncode remove-signature -in "$tmp/signed.exe" -out "$tmp/unsigned.exe" >/dev/null 2>&1
cmp -s "$tmp/unsigned.exe" "$setup" || fail "removing the signature does not give back the original bytes"

# One byte of the code changed after signing.
cp "$tmp/signed.exe" "$tmp/tampered.exe"
offset=$((0x400 + 64))
byte=$(od -An -tu1 -j "$offset" -N1 "$tmp/tampered.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
  dd of="$tmp/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
if osslsigncode verify -CAfile "$tmp/cert.pem" -in "$tmp/tampered.exe" >/dev/null 2>&1; then
  fail "a tampered file still verifies"
fi

[ "$failures" -eq 0 ] || exit 1
echo "signed, verified, removed and tampered as expected"
