#!/usr/bin/env bash
# Authenticode signing with a throwaway certificate: the test installer (signed by the build
# with the password from a file) verifies with SHA-256 against the test CA; the signing script
# signs with the password from an environment variable too, and fails, leaving the file as it
# was, with a wrong password.
#
# Usage: signing_test.sh SIGNED_INSTALLER HOST CODE_SIGNING_DIR WORK_DIR SIGN_SCRIPT
set -euo pipefail
installer=$1
host=$2
pki=$3
work=$4
sign=$5
mkdir -p "$work"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
verify() {  # FILE: a valid SHA-256 signature by the test certificate
  if ! osslsigncode verify -CAfile "$pki/ca.pem" -in "$1" >"$work/verify.log" 2>&1; then
    cat "$work/verify.log"
    fail "the signature of $(basename "$1") does not verify"
    return
  fi
  grep -q 'Message digest algorithm *: SHA256' "$work/verify.log" || fail "$(basename "$1") is not signed with SHA-256"
  grep -q 'Subject: /CN=Veltrano Teste de Assinatura' "$work/verify.log" || fail "$(basename "$1") is not signed by the test certificate"
}

verify "$installer"

cp "$host" "$work/host.exe"
if osslsigncode verify -CAfile "$pki/ca.pem" -in "$work/host.exe" >/dev/null 2>&1; then
  fail "the unsigned host verifies"
fi
VELTRANO_TEST_SIGN_PASSWORD=$(head -n 1 "$pki/password") \
  bash "$sign" --pkcs12 "$pki/signer.p12" --password-variable VELTRANO_TEST_SIGN_PASSWORD \
  --description "Assinador veltrano" "$work/host.exe" >/dev/null ||
  fail "signing with the password from an environment variable failed"
verify "$work/host.exe"

cp "$host" "$work/host.exe"
echo wrong >"$work/wrong-password"
if bash "$sign" --pkcs12 "$pki/signer.p12" --password-file "$work/wrong-password" \
    --description "Assinador veltrano" "$work/host.exe" >/dev/null 2>&1; then
  fail "signing with a wrong password succeeded"
fi
cmp -s "$host" "$work/host.exe" || fail "a failed signing changed the file"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "signing: all checks passed"
