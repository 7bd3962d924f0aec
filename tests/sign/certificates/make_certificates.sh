#!/usr/bin/env bash
# Makes the certificates the DER and certificate tests read. They are committed; run this again
# only to change them. Each one differs from the others in the field the tests look at.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl ecparam -name prime256v1 -genkey -noout -out "$work/ec.pem"
openssl genrsa -out "$work/rsa.pem" 2048 2>/dev/null

# string_mask "default" lets openssl choose PrintableString for plain ASCII and BMPString for
# text outside Latin-1; "utf8only" gives UTF8String.
cat > "$work/printable.cnf" <<'CNF'
[req]
distinguished_name = dn
string_mask = default
utf8 = yes
x509_extensions = v3_ext
[dn]
[v3_ext]
subjectKeyIdentifier = hash
CNF
cat > "$work/utf8.cnf" <<'CNF'
[req]
distinguished_name = dn
string_mask = utf8only
utf8 = yes
x509_extensions = v3_ext
[dn]
[v3_ext]
subjectKeyIdentifier = hash
CNF

self_signed() {  # name config key serial subject days [extra req options...]
  local name=$1 config=$2 key=$3 serial=$4 subject=$5 days=$6
  shift 6
  openssl req -x509 -new -config "$work/$config" -key "$work/$key" -set_serial "$serial" -subj "$subject" \
    -days "$days" -sha256 "$@" -outform DER -out "$name.der"
}

# Version 1: no extensions, no version field.
openssl req -new -config "$work/printable.cnf" -key "$work/ec.pem" -subj "/CN=Version One" -out "$work/v1.csr"
openssl x509 -req -in "$work/v1.csr" -signkey "$work/ec.pem" -set_serial 1 -days 365 -sha256 \
  -outform DER -out v1_serial_1_octet.der 2>/dev/null

self_signed v3_serial_20_octets_printable printable.cnf ec.pem 0x0102030405060708090A0B0C0D0E0F1011121314 \
  "/C=BR/O=Veltrano Testes/CN=Serial Vinte" 365
self_signed v3_serial_21_octets utf8.cnf ec.pem 0x0102030405060708090A0B0C0D0E0F101112131415 \
  "/CN=Serial Vinte e Um" 365
self_signed v3_serial_leading_zero utf8.cnf ec.pem 0x8102030405060708090A0B0C0D0E0F1011121314 \
  "/CN=Serial com zero" 365
self_signed v3_serial_22_octets utf8.cnf ec.pem 0x0102030405060708090A0B0C0D0E0F10111213141516 \
  "/CN=Serial Vinte e Dois" 365
self_signed v3_bmp_names printable.cnf ec.pem 7 "/O=Тест/CN=Иван Тестов" 365
# Beyond 2049 the validity is written as GeneralizedTime.
self_signed v3_generalized_time utf8.cnf rsa.pem 8 "/CN=Validade Longa" 30000
self_signed v3_extensions utf8.cnf rsa.pem 9 "/CN=Com Extensoes" 365 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=digitalSignature,nonRepudiation" \
  -addext "extendedKeyUsage=emailProtection"
# openssl writes the members of a multi-valued name in DER order; the tests swap them.
self_signed v3_multi_valued_rdn utf8.cnf ec.pem 10 "/O=Beta+CN=Alpha" 365 -multivalue-rdn
self_signed v3_duplicate_rdn_member utf8.cnf ec.pem 11 "/CN=Same+CN=Same" 365 -multivalue-rdn
