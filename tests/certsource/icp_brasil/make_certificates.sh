#!/usr/bin/env bash
# Makes the ICP-Brasil certificates the parser's tests read (icp_brasil_test.cpp holds the table
# of what each one must give) and the fuzz target's seeds. They are committed; run this again only
# to change them. Every one is issued by one test CA, so that none is self-issued.
#
# The subject-alternative-name values follow the fixed-width layouts of DOC-ICP-04: 2.16.76.1.3.1
# (and 3.4) birth date DDMMAAAA, CPF, NIS, RG left-padded with zeros, RG issuer and UF; 3.5 voter
# number, zone, section, municipality and UF; 4.2.1.1 OAB number and UF. CPFs and CNPJs here are
# made up, with valid check digits unless the name says otherwise.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl genrsa -out "$work/ca.pem" 2048 2>/dev/null
openssl genrsa -out "$work/key.pem" 2048 2>/dev/null
openssl req -x509 -new -key "$work/ca.pem" -subj "/C=BR/O=ICP-Brasil/CN=AC Teste ICP-Brasil" -days 3650 \
  -sha256 -set_serial 1 -addext "basicConstraints=critical,CA:TRUE" -out "$work/ca.crt"
openssl req -new -key "$work/key.pem" -subj "/CN=placeholder" -out "$work/key.csr"

serial=100
issue() {  # name subject extensions...
  local name=$1 subject=$2
  shift 2
  serial=$((serial + 1))
  {
    echo "[ext]"
    echo "keyUsage=critical,digitalSignature,nonRepudiation"
    for line in "$@"; do echo "$line"; done
  } > "$work/$name.cnf"
  openssl x509 -req -in "$work/key.csr" -CA "$work/ca.crt" -CAkey "$work/ca.pem" -set_serial "$serial" \
    -subj "$subject" -days 3650 -sha256 -extfile "$work/$name.cnf" -extensions ext -outform DER \
    -out "$name.der" 2>/dev/null
}

# e-CPF A3: person data as an OCTET STRING of 45 characters (no RG issuer), voter data, an
# all-zero CEI.
issue ecpf_a3_octet "/C=BR/O=ICP-Brasil/CN=MARIA DA SILVA:12345678909" \
  "certificatePolicies=2.16.76.1.2.3.10" \
  "subjectAltName=email:maria@example.com,otherName:2.16.76.1.3.1;OCT:150319801234567890912345678901000000012345678,otherName:2.16.76.1.3.5;OCT:1234567890121234567SAO PAULO           SP,otherName:2.16.76.1.3.6;OCT:000000000000"
# e-CPF A1: PrintableString, RG issuer SSP of SP.
issue ecpf_a1_printable "/C=BR/O=ICP-Brasil/CN=JOAO PEREIRA:11144477735" \
  "certificatePolicies=2.16.76.1.2.1.5" \
  "subjectAltName=otherName:2.16.76.1.3.1;PRINTABLESTRING:290219761114447773500000000000000000MG1234567SSPSP"
# e-CPF A3: UTF8String, the older 6-character issuer field; birth date and NIS all zeros.
issue ecpf_a3_utf8 "/C=BR/O=ICP-Brasil/CN=ANA COSTA:52998224725" \
  "certificatePolicies=2.16.76.1.2.3.10" \
  "subjectAltName=otherName:2.16.76.1.3.1;UTF8:000000005299822472500000000000000000000000777DETRRJ"
# e-CNPJ A1: responsible name, CNPJ, responsible data (3.1 layout), company name, CEI.
issue ecnpj_a1 "/C=BR/O=ICP-Brasil/CN=EMPRESA EXEMPLO LTDA:11222333000181" \
  "certificatePolicies=2.16.76.1.2.1.5" \
  "subjectAltName=otherName:2.16.76.1.3.4;OCT:010119701114447773500000000000000000000000000,otherName:2.16.76.1.3.2;PRINTABLESTRING:FULANO RESPONSAVEL,otherName:2.16.76.1.3.3;OCT:11222333000181,otherName:2.16.76.1.3.7;OCT:000000000000,otherName:2.16.76.1.3.8;UTF8:EMPRESA EXEMPLO LTDA"
# The 2024 profile: the CPF in the subject's serialNumber, no person data.
issue profile2024_person "/C=BR/O=ICP-Brasil/serialNumber=12345678909/CN=MARIA DA SILVA" \
  "certificatePolicies=2.16.76.1.2.3.20"
# The 2024 profile's electronic seal (software key), an alphanumeric CNPJ.
issue profile2024_seal "/C=BR/O=ICP-Brasil/serialNumber=12ABC34501DE35/CN=EMPRESA ALFA SA" \
  "certificatePolicies=2.16.76.1.2.201.1"
# An application certificate of the 2024 profile (hardware key).
issue profile2024_application "/C=BR/O=ICP-Brasil/CN=sistema.example.com.br" \
  "certificatePolicies=2.16.76.1.2.402.1" \
  "subjectAltName=DNS:sistema.example.com.br,otherName:2.16.76.1.3.3;OCT:11222333000181,otherName:2.16.76.1.3.8;PRINTABLESTRING:EMPRESA EXEMPLO LTDA"
# A lawyer's e-CPF A3 with the OAB number.
issue oab_a3 "/C=BR/O=ICP-Brasil/CN=CARLOS ADVOGADO:11144477735" \
  "certificatePolicies=2.16.76.1.2.3.10" \
  "subjectAltName=otherName:2.16.76.1.3.1;OCT:050519851114447773500000000000000000000000000,otherName:2.16.76.1.4.2.1.1;PRINTABLESTRING:0123456SP"
# Not ICP-Brasil: another policy, an e-mail, an otherName of another arc.
issue not_icp "/C=BR/O=Outra AC/CN=Pessoa Comum" \
  "certificatePolicies=2.5.29.32.0" \
  "subjectAltName=email:pessoa@example.com,otherName:1.3.6.1.4.1.311.20.2.3;UTF8:pessoa@example.com"
# A CA certificate with an A3 policy: no type for a CA.
issue ca_policy "/C=BR/O=ICP-Brasil/CN=AC Intermediaria" \
  "basicConstraints=critical,CA:TRUE" \
  "certificatePolicies=2.16.76.1.2.3.10"

# Malformed entries, one fault each beside sound entries that must still be read:
# a CPF whose check digits are wrong (the rest of the entry is still read);
issue bad_cpf_digits "/C=BR/O=ICP-Brasil/CN=CPF ERRADO:12345678900" \
  "certificatePolicies=2.16.76.1.2.3.10" \
  "subjectAltName=otherName:2.16.76.1.3.1;OCT:150319801234567890012345678901000000012345678"
# person data of 40 characters, and a CNPJ of 13;
issue bad_lengths "/C=BR/O=ICP-Brasil/CN=TAMANHOS ERRADOS" \
  "certificatePolicies=2.16.76.1.2.1.5" \
  "subjectAltName=otherName:2.16.76.1.3.1;OCT:1503198012345678909123456789010000000123,otherName:2.16.76.1.3.3;OCT:1122233300018,otherName:2.16.76.1.3.8;OCT:EMPRESA VALIDA"
# the person data twice (each leaves the other's members null too);
issue repeated_oid "/C=BR/O=ICP-Brasil/CN=REPETIDO" \
  "certificatePolicies=2.16.76.1.2.3.10" \
  "subjectAltName=otherName:2.16.76.1.3.1;OCT:150319801234567890912345678901000000012345678,otherName:2.16.76.1.3.1;OCT:290219761114447773500000000000000000000000000,otherName:2.16.76.1.4.2.1.1;OCT:0123456SP"
# non-ASCII in the person data (UTF-8 of "é"), a BMPString company name;
issue non_ascii "/C=BR/O=ICP-Brasil/CN=NAO ASCII" \
  "certificatePolicies=2.16.76.1.2.3.10" \
  "subjectAltName=otherName:2.16.76.1.3.1;UTF8:15031980123456789091234567890100000001234567é,otherName:2.16.76.1.3.8;BMPSTRING:EMPRESA,otherName:2.16.76.1.3.2;UTF8:JOSÉ DA SILVA"
# written byte by byte: the CNPJ's explicit [0] primitive (80 instead of A0) after a sound
# company name, then an OAB entry whose OCTET STRING claims more bytes than its [0] holds.
company_name="a01b0605604c010308a0120c10454d505245534120444f20534552564f"  # 3.8 "EMPRESA DO SERVO"
primitive_cnpj="a0190605604c0103038010040e3131323232333333303030313831"    # 3.3 inside 80 10
overrun_oab="a0120607604c0104020101a007040b3031323334"                     # 04 0b in a [0] of 7
san_body="$company_name$primitive_cnpj$overrun_oab"
san_length=$(printf '%02x' $((${#san_body} / 2)))
issue bad_structure "/C=BR/O=ICP-Brasil/CN=ESTRUTURA ERRADA" \
  "certificatePolicies=2.16.76.1.2.3.10" \
  "subjectAltName=DER:30${san_length}${san_body}"
