#!/usr/bin/env bash
# A Windows build whose installer would admit the test extension (its key is public) fails at
# configure time, saying why, unless it is a test build; real identities configure.
#   release_identity_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0

configure() {  # configure NAME ARGS...: the status of configuring the windows-release preset
  local name=$1
  shift
  local status=0
  (cd "$source_dir" && cmake --preset windows-release --fresh -B "$work/$name" "$@") >"$work/$name.log" 2>&1 ||
    status=$?
  return $status
}

# Refused at configure time, and the refusal says which identity.
expect_refusal() {  # expect_refusal NAME SAYS ARGS...
  local name=$1 says=$2
  shift 2
  if configure "$name" "$@"; then
    echo "FAILED: $name: a release installer was configured"
    failures=$((failures + 1))
  elif ! tr -s ' \n' ' ' <"$work/$name.log" | grep -qF "No Windows installer (veltrano_installer) from these settings: $says,"; then
    echo "FAILED: $name: the refusal does not say why"
    cat "$work/$name.log"
    failures=$((failures + 1))
  else
    echo "ok: $name refused"
  fi
}

expect_refusal defaults "VELTRANO_CHROMIUM_EXTENSION_IDS holds eihepemionhdngjedjgdadgiapjappbb and VELTRANO_FIREFOX_EXTENSION_IDS holds assinador@veltrano.example"
expect_refusal test_add_on_id "VELTRANO_FIREFOX_EXTENSION_IDS holds assinador@veltrano.example" \
  -DVELTRANO_CHROMIUM_EXTENSION_IDS=abcdefghijklmnopabcdefghijklmnop

if configure real -DVELTRANO_CHROMIUM_EXTENSION_IDS=abcdefghijklmnopabcdefghijklmnop \
    -DVELTRANO_FIREFOX_EXTENSION_IDS=assinador@veltrano.com.br; then
  echo "ok: real identities configure"
else
  echo "FAILED: real identities were refused"
  cat "$work/real.log"
  failures=$((failures + 1))
fi
rm -rf "$work"
exit $((failures == 0 ? 0 : 1))
