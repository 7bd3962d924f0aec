#!/usr/bin/env bash
# Makes the certificates whose names test the choice of the simple display name when it is read
# from DER (der_certificate_fields_test). They are committed; run this again only to change them.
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
