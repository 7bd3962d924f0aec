#!/usr/bin/env bash
# The main job: builds the Windows host, veltrano_webpki_host.exe, puts a test signing
# certificate and its key into the "MY" store of a fresh Wine prefix, and talks to the host
# under Wine exactly as the browser does, through native-messaging frames on a pipe: getStatus,
# listCertificates, then signPdf on samples/contrato-exemplo.pdf. The signed PDF is written to
# build/demo/contrato-exemplo-assinado.pdf and checked with pdfsig.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "== Building the Windows host and the certificate import tool"
cmake --preset windows -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset windows --target veltrano_webpki_host import_certificate -j2
echo "== Building the framing tool (native)"
cmake --preset linux -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset linux --target veltrano_frame -j2

host="$PWD/build/windows/src/main/veltrano_webpki_host.exe"
import_tool="$PWD/build/windows/tools/wine_cert_import/import_certificate.exe"
frame="$PWD/build/linux/tools/frame_request/veltrano_frame"
out="$PWD/build/demo"
rm -rf "$out" && mkdir -p "$out"

source scripts/wine-prefix.sh

echo "== Making a test CA and signing certificate, and importing it into the Wine prefix"
tools/wine_cert_import/make_test_certificates.sh "$out/certificates"
wine "$import_tool" user aes "$out/certificates/signer.der" "$out/certificates/signer.msblob" veltrano-demo-signer
thumbprint=$(openssl x509 -inform DER -in "$out/certificates/signer.der" -noout -fingerprint -sha256 |
  sed 's/.*=//; s/://g' | tr 'A-F' 'a-f')

# Sends one request to the host under Wine and prints the response.
ask() {
  echo "== Request:  $1"
  printf '   Response: '
  "$frame" --wine "$host" "$1"
}

ask '{"id":"1","action":"getStatus"}'
ask '{"id":"2","action":"listCertificates"}'

document=samples/contrato-exemplo.pdf
echo "== Request:  signPdf of $document with the certificate $thumbprint"
request="{\"id\":\"3\",\"action\":\"signPdf\",\"pdf_base64\":\"$(base64 -w0 "$document")\",\"thumbprint\":\"$thumbprint\"}"
response=$("$frame" --wine "$host" "$request")
# The response without the (long) signed document.
printf '   Response: %s\n' "$(printf '%s' "$response" | sed 's/"signed_pdf_base64":"[^"]*"/"signed_pdf_base64":"…"/')"
printf '%s' "$response" | sed -n 's/.*"signed_pdf_base64":"\([^"]*\)".*/\1/p' | base64 -d > "$out/contrato-exemplo-assinado.pdf"
if [ ! -s "$out/contrato-exemplo-assinado.pdf" ]; then
  echo "The host did not sign the document." >&2
  exit 1
fi

echo "== Signed document: $out/contrato-exemplo-assinado.pdf"
pdfsig "$out/contrato-exemplo-assinado.pdf"
