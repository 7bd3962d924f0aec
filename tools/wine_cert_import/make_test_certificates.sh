#!/usr/bin/env bash
# Makes a test CA and the certificates that the Wine end-to-end tests put into a prefix's "MY"
# stores, one per rule of choosing signing certificates.
# Usage: make_test_certificates.sh OUTDIR
# Writes OUTDIR/ca.pem (the root), OUTDIR/issuing_ca.pem (an issuing CA below it; both also as
# .der) and, for each certificate NAME, NAME.der (certificate), NAME.key (PEM key)
# and NAME.msblob (the key as a PRIVATEKEYBLOB for import_certificate).
#
#   signer           digitalSignature                       listed; "ç" and "ã" in its name
#   fallback_signer  digitalSignature                       listed; its key goes into the
#                                                           Enhanced v1.0 provider
#   non_repudiation  nonRepudiation alone                   listed; quotation marks and a
#                                                           backslash in its name
#   no_key_usage     no key-usage extension                 listed; valid until the 22nd century
#                                                           (GeneralizedTime), serial with the
#                                                           high bit set (DER sign byte 00)
#   cert_signer      digitalSignature + keyCertSign         not listed
#   encipher_only    keyEncipherment alone                  not listed
#   self_issued      issuer differs from subject in case    not listed
#   no_key_link      digitalSignature, imported without key-provider property: not listed
#   both_stores      digitalSignature, in both stores       listed once
#   machine_only     digitalSignature, local machine only   listed
#   chained_signer   digitalSignature, issued by issuing_ca listed; its chain: issuing_ca ("CA"),
#                                                           then the root ca ("Root")
# What is not listed is not found for signing either (NO_CERTIFICATE); getCertificate, which
# hands out no signature, still finds it.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"

# NAME SUBJECT
make_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 -utf8 \
    -subj "$2" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

# NAME SUBJECT SERIAL DAYS KEYUSAGE [CA]; an empty KEYUSAGE leaves the extension out.
make_certificate() {
  local ca=${6:-ca}
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -utf8 -subj "$2" 2>/dev/null
  if [ -n "$5" ]; then
    printf 'keyUsage=critical,%s\n' "$5" >"$1.ext"
  else
    printf 'basicConstraints=CA:FALSE\n' >"$1.ext"
  fi
  openssl x509 -req -in "$1.csr" -CA "$ca.pem" -CAkey "$ca.key" -set_serial "$3" -days "$4" \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
  openssl rsa -in "$1.key" -outform MSBLOB -out "$1.msblob" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

make_ca ca "/CN=Veltrano Test CA/O=Veltrano"
openssl x509 -in ca.pem -outform DER -out ca.der
# An issuing CA below the root.
openssl req -new -newkey rsa:2048 -nodes -keyout issuing_ca.key -out issuing_ca.csr -utf8 \
  -subj "/CN=Veltrano Test Issuing CA/O=Veltrano" 2>/dev/null
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' >issuing_ca.ext
openssl x509 -req -in issuing_ca.csr -CA ca.pem -CAkey ca.key -set_serial 0x2001 -days 3650 \
  -extfile issuing_ca.ext -out issuing_ca.pem 2>/dev/null
openssl x509 -in issuing_ca.pem -outform DER -out issuing_ca.der
rm -f issuing_ca.csr issuing_ca.ext
# The issuer of self_issued: its subject's name in other letter case.
make_ca case_ca "/CN=ASSINANTE PROPRIO/O=Veltrano"

make_certificate signer "/CN=Assinante Conceição São/O=Veltrano" 0x1001 365 digitalSignature
make_certificate fallback_signer "/CN=Assinante Fallback/O=Veltrano" 0x1002 365 digitalSignature
make_certificate non_repudiation '/CN=Assinante "Aspas" \\ Barra/O=Veltrano' 0x1003 365 nonRepudiation
make_certificate no_key_usage "/CN=Assinante Sem Uso/O=Veltrano" 0x80A1B2C3D4 36500 ""
make_certificate cert_signer "/CN=Assinante Emissor/O=Veltrano" 0x1005 365 digitalSignature,keyCertSign
make_certificate encipher_only "/CN=Somente Cifragem/O=Veltrano" 0x1006 365 keyEncipherment
make_certificate self_issued "/CN=Assinante Proprio/O=Veltrano" 0x1007 365 digitalSignature case_ca
make_certificate no_key_link "/CN=Assinante Sem Chave/O=Veltrano" 0x1008 365 digitalSignature
make_certificate both_stores "/CN=Assinante Dois Repositorios/O=Veltrano" 0x1009 365 digitalSignature
make_certificate machine_only "/CN=Assinante Maquina/O=Veltrano" 0x100A 365 digitalSignature
make_certificate chained_signer "/CN=Assinante Cadeia/O=Veltrano" 0x100D 365 digitalSignature issuing_ca

# ICP-Brasil certificates, listed with their icp_brasil members (the layouts are those of
# tests/certsource/icp_brasil/make_certificates.sh):
#   icp_ecpf   e-CPF A3 "MARIA DA SILVA:12345678909", person data and voter registration
#   icp_ecnpj  e-CNPJ A1 "EMPRESA EXEMPLO LTDA:11222333000181", its responsible person's CPF
#   icp_seal   2024-profile seal (SE-S), alphanumeric CNPJ 12ABC34501DE35 in the serialNumber
# NAME SUBJECT SERIAL EXTENSION-LINES...
make_icp_certificate() {
  local name=$1 subject=$2 serial=$3
  shift 3
  openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -utf8 -subj "$subject" 2>/dev/null
  { echo "keyUsage=critical,digitalSignature,nonRepudiation"; printf '%s\n' "$@"; } >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -set_serial "$serial" -days 365 \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
  openssl rsa -in "$name.key" -outform MSBLOB -out "$name.msblob" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}
make_icp_certificate icp_ecpf "/C=BR/O=ICP-Brasil/CN=MARIA DA SILVA:12345678909" 0x1201 \
  "certificatePolicies=2.16.76.1.2.3.10" \
  "subjectAltName=otherName:2.16.76.1.3.1;OCT:150319801234567890912345678901000000012345678,otherName:2.16.76.1.3.5;OCT:1234567890121234567SAO PAULO           SP"
make_icp_certificate icp_ecnpj "/C=BR/O=ICP-Brasil/CN=EMPRESA EXEMPLO LTDA:11222333000181" 0x1202 \
  "certificatePolicies=2.16.76.1.2.1.5" \
  "subjectAltName=otherName:2.16.76.1.3.4;OCT:010119701114447773500000000000000000000000000,otherName:2.16.76.1.3.2;PRINTABLESTRING:FULANO RESPONSAVEL,otherName:2.16.76.1.3.3;OCT:11222333000181,otherName:2.16.76.1.3.8;UTF8:EMPRESA EXEMPLO LTDA"
make_icp_certificate icp_seal "/C=BR/O=ICP-Brasil/serialNumber=12ABC34501DE35/CN=EMPRESA ALFA SA" 0x1203 \
  "certificatePolicies=2.16.76.1.2.201.1"
