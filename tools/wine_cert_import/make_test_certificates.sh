#!/usr/bin/env bash
# Makes a test CA and signing certificates for tests that sign through a Wine prefix's stores.
# Usage: make_test_certificates.sh OUTDIR
# Writes OUTDIR/ca.pem and, for each signer NAME, NAME.der (certificate), NAME.key (PEM key)
# and NAME.msblob (the key as a PRIVATEKEYBLOB for import_certificate).
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=Veltrano Test CA" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
make_signer() {  # NAME SUBJECT KEYUSAGE
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
  printf 'keyUsage=critical,%s\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
  openssl rsa -in "$1.key" -outform MSBLOB -out "$1.msblob" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
make_signer signer "/CN=Assinante de Teste/O=Veltrano" "digitalSignature,nonRepudiation"
make_signer fallback_signer "/CN=Assinante Fallback/O=Veltrano" "digitalSignature"
make_signer encipher_only "/CN=Somente Cifragem/O=Veltrano" "keyEncipherment"
