#!/usr/bin/env bash
# Makes the certificates whose names and dates test the texts read from DER
# (der_certificate_fields_test). They are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl ecparam -name prime256v1 -genkey -noout -out "$work/ec.pem"

# NAME SUBJECT [extra req options...]
self_signed() {
  local name=$1 subject=$2
  shift 2
  openssl req -x509 -new -key "$work/ec.pem" -set_serial 1 -subj "$subject" -days 365 -sha256 -utf8 \
    "$@" -outform DER -out "$name.der"
}

self_signed name_unit_over_organization "/C=BR/O=Organização/OU=Unidade"
self_signed name_email_attribute "/C=BR/L=Lugar/emailAddress=pessoa@veltrano.example"
self_signed name_alternative_email "/C=BR/L=Lugar" -addext "subjectAltName=email:alt@veltrano.example"
self_signed name_first_attribute "/L=Lugar/C=BR" -addext "keyUsage=critical,keyCertSign"

# SECTION VALUE: the sections of a name that is one common name, for asn1parse -genconf.
common_name() {
  printf '[%s]\nrdn = SET:%s_rdn\n[%s_rdn]\nattribute = SEQUENCE:%s_cn\n[%s_cn]\ntype = OID:commonName\nvalue = %s\n' \
    "$1" "$1" "$1" "$1" "$1" "$2"
}

# NAME ISSUER SUBJECT NOT_BEFORE NOT_AFTER: a certificate written out element by element, for
# what openssl req does not write: UniversalString names (it keeps to UTF8String and BMPString)
# and dates of one's choosing. ISSUER and SUBJECT are common names in asn1parse -genconf form,
# the dates UTCTime texts. First the part that is signed, then the whole.
written_out() {
  local name=$1 issuer=$2 subject=$3 not_before=$4 not_after=$5 point signature
  point=$(openssl ec -in "$work/ec.pem" -pubout -outform DER 2>/dev/null | tail -c 65 | od -An -v -tx1 | tr -d ' \n')
  cat > "$work/$name.cnf" <<CNF
[certificate]
tbs = SEQUENCE:tbs
algorithm = SEQUENCE:ecdsa_sha256
signature = FORMAT:HEX,BITSTRING:SIGNATURE
[tbs]
version = EXPLICIT:0,INTEGER:2
serial = INTEGER:12
algorithm = SEQUENCE:ecdsa_sha256
issuer = SEQUENCE:issuer
validity = SEQUENCE:validity
subject = SEQUENCE:subject
key = SEQUENCE:key
[ecdsa_sha256]
id = OID:ecdsa-with-SHA256
$(common_name issuer "$issuer")
$(common_name subject "$subject")
[validity]
not_before = UTCTIME:$not_before
not_after = UTCTIME:$not_after
[key]
algorithm = SEQUENCE:ec_public_key
point = FORMAT:HEX,BITSTRING:$point
[ec_public_key]
id = OID:id-ecPublicKey
curve = OID:prime256v1
CNF
  openssl asn1parse -genconf "$work/$name.cnf" -genstr SEQUENCE:tbs -noout -out "$work/$name.tbs"
  signature=$(openssl dgst -sha256 -sign "$work/ec.pem" "$work/$name.tbs" | od -An -v -tx1 | tr -d ' \n')
  sed -i "s/BITSTRING:SIGNATURE/BITSTRING:$signature/" "$work/$name.cnf"
  openssl asn1parse -genconf "$work/$name.cnf" -genstr SEQUENCE:certificate -noout -out "$name.der"
}

# UTCTime's two-digit years at both edges of its window: 50 is 1950, 49 is 2049.
written_out utc_time_1950_2049 "UTF8:AC Janela" "UTF8:Janela UTCTime" 500101000000Z 491231235959Z
# UniversalString names, which the DER reader refuses: one with a letter beyond the BMP, one
# within Latin-1.
written_out universal_string_names "FORMAT:UTF8,UNIVERSALSTRING:AC Ünica" \
  "FORMAT:UTF8,UNIVERSALSTRING:𝔸lfa Ωmega" 260101000000Z 270101000000Z
