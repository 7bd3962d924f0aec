#!/usr/bin/env bash
# The main job, in one command: builds the Windows host, veltrano_webpki_host.exe, and its
# installer, installs the product with AssinadorVeltranoSetup.exe /S into a fresh Wine prefix,
# puts a demo signing certificate (made here with openssl) and its key into the prefix's "MY"
# store, and talks to the installed host, found as the browser finds it (registry value ->
# manifest -> path), exactly as the browser does, through native-messaging frames on a pipe:
# getStatus, listCertificates, then signPdf.
#
# Usage: scripts/demo.sh [PDF]
#   PDF  the document to sign; samples/contrato-exemplo.pdf when none is given.
# The signed document is written next to it as NAME-assinado.pdf; the script prints the
# signature summary of the response and pdfsig's verdict, and fails when pdfsig does not find
# a valid signature.
set -euo pipefail

input=${1:-}
if [ -n "$input" ]; then
  if [ ! -f "$input" ]; then
    echo "No such file: $input" >&2
    exit 2
  fi
  input=$(realpath "$input")
fi
cd "$(dirname "$0")/.."
input=${input:-$PWD/samples/contrato-exemplo.pdf}
signed="${input%.[pP][dD][fF]}-assinado.pdf"

scripts/setup.sh

echo "== Building the Windows host, its installer and the certificate import tool"
cmake --preset windows -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset windows --target veltrano_installer import_certificate -j2
echo "== Building the framing tool (native)"
cmake --preset linux -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset linux --target veltrano_frame -j2

installer="$PWD/build/windows/installer/AssinadorVeltranoSetup.exe"
host_name=$(sed -n 's/^VELTRANO_NATIVE_HOST_NAME:[A-Z]*=//p' build/windows/CMakeCache.txt)
import_tool="$PWD/build/windows/tools/wine_cert_import/import_certificate.exe"
frame="$PWD/build/linux/tools/frame_request/veltrano_frame"
out="$PWD/build/demo"
rm -rf "$out" && mkdir -p "$out"

# Nothing is signed without the user's confirmation: the host asks in a dialog of its own. Here
# it opens on a virtual screen (Xvfb) where a person, played by tests/support/screen, reads it
# and clicks "Assinar". Every Wine process of the demo runs on that screen, from the prefix's
# first start, so that Wine's desktop is there too.
screen="$out/screen"
bash tests/support/screen/test_screen.sh start "$screen" sign
DISPLAY=$(cat "$screen/display")
export DISPLAY
source scripts/wine-prefix.sh
trap 'remove_wine_prefix; bash tests/support/screen/test_screen.sh stop "$screen"' EXIT

echo "== Installing: AssinadorVeltranoSetup.exe /S"
wine "$installer" /S
# The browser's way to the host: the registry value names the manifest, and the manifest's
# path names the executable, relative to the manifest's folder.
key="HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\$host_name"
manifest=$(wine reg query "$key" /ve | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p')
manifest_unix=$(winepath -u "$manifest" | tr -d '\r')
host="$(dirname "$manifest_unix")/$(jq -r .path "$manifest_unix")"
echo "   $key -> $manifest"
echo "   host: $host"
if [ ! -f "$host" ]; then
  echo "The installed manifest does not lead to the host." >&2
  exit 1
fi

echo "== Making a demo CA and signing certificate, and importing them into the Wine prefix"
(
  cd "$out"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -utf8 \
    -subj "/CN=AC de Demonstração Veltrano" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -utf8 \
    -subj "/CN=Assinante de Demonstração/O=Veltrano" 2>/dev/null
  printf 'keyUsage=critical,digitalSignature,nonRepudiation\n' >signer.ext
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 0x2026 -days 365 \
    -extfile signer.ext -outform DER -out signer.der 2>/dev/null
  openssl rsa -in signer.key -outform MSBLOB -out signer.msblob 2>/dev/null
)
# The key in the Enhanced RSA and AES provider, linked to the certificate in the user's store.
wine "$import_tool" user aes "$out/signer.der" "$out/signer.msblob" veltrano-demo-signer
thumbprint=$(openssl dgst -sha256 -r "$out/signer.der" | cut -c1-64)

# Sends one request (a JSON text, or - for standard input) to the host under Wine and prints
# the response.
ask() {
  "$frame" --wine "$host" "$@"
}

echo "== Request:  {\"id\":\"1\",\"action\":\"getStatus\"}"
echo "   Response: $(ask '{"id":"1","action":"getStatus"}')"
echo "== Request:  {\"id\":\"2\",\"action\":\"listCertificates\"}"
echo "   Response: $(ask '{"id":"2","action":"listCertificates"}')"

echo "== Request:  signPdf of $input with the certificate $thumbprint"
printf '{"id":"3","action":"signPdf","origin":"https://assinador.veltrano.example","name":"%s","pdf_base64":"%s","thumbprint":"%s"}' \
  "$(basename "$input")" "$(base64 -w0 "$input")" "$thumbprint" | ask - >"$out/response.json"
echo "   The host asked for the confirmation on the virtual screen $DISPLAY;" \
  "the person chose: $(cut -d' ' -f2 "$screen/answers.log" | head -n 1)"
# The response without the (long) signed document.
echo "   Response: $(sed 's/"signed_pdf_base64":"[^"]*"/"signed_pdf_base64":"…"/' "$out/response.json")"
if ! grep -q '"ok":true' "$out/response.json"; then
  echo "The host did not sign the document." >&2
  exit 1
fi
sed -n 's/.*"signed_pdf_base64":"\([^"]*\)".*/\1/p' "$out/response.json" | base64 -d >"$signed"

# One member of signature_info (its texts hold no quotation marks here).
info() {
  sed -n "s/.*\"signature_info\":{[^}]*\"$1\":\"\([^\"]*\)\".*/\1/p" "$out/response.json"
}
echo
echo "Signed document: $signed"
echo "  signer:         $(info signer_cn)"
echo "  issuer:         $(info issuer_cn)"
echo "  serial number:  $(info serial_number)"
echo "  signing time:   $(info signing_time)"
echo "  hash algorithm: $(info hash_algorithm)"
echo
echo "== pdfsig (the demo CA is unknown to it, so the certificate itself shows as untrusted)"
pdfsig "$signed" || true
if pdfsig "$signed" 2>&1 | grep -q "Signature Validation: Signature is Valid."; then
  echo "Verdict: pdfsig finds the signature valid."
else
  echo "Verdict: pdfsig does NOT find a valid signature." >&2
  exit 1
fi
