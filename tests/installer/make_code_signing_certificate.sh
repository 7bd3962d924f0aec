#!/usr/bin/env bash
# A throwaway code-signing PKI for the installer tests, made with openssl in DIR:
#   ca.pem          the test CA, to verify signatures against
#   signer.p12      code-signing certificate and key, protected by the password in `password`
#   password        the PKCS#12 password (one line)
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -utf8 \
  -subj "/CN=AC de Teste de Código Veltrano" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -utf8 \
  -subj "/CN=Veltrano Teste de Assinatura de Código/O=Veltrano" 2>/dev/null
printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 0x19 -days 365 \
  -extfile signer.ext -out signer.pem 2>/dev/null
openssl rand -hex 16 >password
openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -out signer.p12 \
  -passout file:password
rm -f ca.key signer.key signer.csr signer.ext
