#!/usr/bin/env bash
# Makes the software signer's RSA key and its self-signed certificate. They are committed; run
# this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"
openssl genrsa -out signer_key.pem 2048 2>/dev/null
openssl req -x509 -new -key signer_key.pem -set_serial 0x00A1B2C3D4E5F60718 -days 3650 -sha256 \
  -subj "/C=BR/O=Veltrano Testes/CN=Assinante de Teste" \
  -addext "keyUsage=critical,digitalSignature,nonRepudiation" \
  -outform DER -out signer_certificate.der
