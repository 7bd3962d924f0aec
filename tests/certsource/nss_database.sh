#!/usr/bin/env bash
# The NSS database and PKCS#11 tokens of the Linux host's tests, made once per test run (CTest
# fixture) from the test PKI of make_test_certificates.sh, the one the Wine suite uses.
#
#   nss_database.sh setup DIR     DIR/home/.pki/nssdb: the database (no password), DIR/tokens and
#                                 DIR/softhsm2.conf: two SoftHSM2 tokens registered in it,
#                                 DIR/bin/pinentry: the scripted pinentry, DIR/certificates: the
#                                 test PKI; DIR/ready marks success
#   nss_database.sh cleanup DIR   removes DIR
#
# In the database, in this order:
#   signer, fallback_signer, non_repudiation, no_key_usage     listed (key and certificate)
#   cert_signer, encipher_only, self_issued                   not listed (listing rules)
#   both_stores                                               listed once: in "Token Teste" too
#   ec_signer       digitalSignature, an EC P-256 key         listed; signing refused (not RSA)
#   no_key_link     the certificate alone                     not listed (no key); getCertificate finds it
#   chained_signer  issued by issuing_ca                      listed; the root ca and issuing_ca
#                                                             are in the database as authorities
# In the token "Token Teste" (PIN 1234): token_signer ("Assinante Token Ção"), both_stores.
# In the token "Token Bloqueado" (PIN 1234, its user PIN marked locked): machine_only.
# In DIR/icp-home/.pki/nssdb, a database of its own: icp_ecpf, icp_ecnpj, icp_seal, signer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=$1
dir=$2

case $action in
  cleanup)
    rm -rf "$dir"
    ;;
  setup)
    rm -rf "$dir"
    mkdir -p "$dir/home/.pki/nssdb" "$dir/tokens" "$dir/bin"
    certificates="$dir/certificates"
    bash "$here/../../tools/wine_cert_import/make_test_certificates.sh" "$certificates"
    cd "$certificates"
    # NAME SUBJECT SERIAL KEY-OPTIONS...: a signing certificate from the test CA.
    extra_certificate() {
      openssl req -new -newkey "${@:4}" -nodes -keyout "$1.key" -out "$1.csr" -utf8 -subj "$2" 2>/dev/null
      printf 'keyUsage=critical,digitalSignature\n' >"$1.ext"
      openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "$3" -days 365 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
      openssl x509 -in "$1.pem" -outform DER -out "$1.der"
      rm -f "$1.csr" "$1.ext"
    }
    extra_certificate token_signer "/CN=Assinante Token Ção/O=Veltrano" 0x100B rsa:2048
    extra_certificate ec_signer "/CN=Assinante Curva Eliptica/O=Veltrano" 0x100C ec -pkeyopt ec_paramgen_curve:P-256
    cd - >/dev/null

    db="sql:$dir/home/.pki/nssdb"
    certutil -N -d "$db" --empty-password
    # NAME [TOKEN]: the certificate and its key, as a PKCS#12 file with an empty password.
    import() {
      openssl pkcs12 -export -in "$certificates/$1.pem" -inkey "$certificates/$1.key" -name "$1" \
        -out "$certificates/$1.p12" -passout pass:
      local token=()
      if [ $# -gt 1 ]; then token=(-h "$2" -K 1234); fi
      pk12util -i "$certificates/$1.p12" -d "$db" -W '' "${token[@]}" >/dev/null
    }
    for name in signer fallback_signer non_repudiation no_key_usage cert_signer encipher_only \
        self_issued both_stores ec_signer; do
      import "$name"
    done
    certutil -A -d "$db" -n no_key_link -t ,, -i "$certificates/no_key_link.pem"
    import chained_signer
    certutil -A -d "$db" -n "Veltrano Test CA" -t C,, -i "$certificates/ca.pem"
    certutil -A -d "$db" -n "Veltrano Test Issuing CA" -t ,, -i "$certificates/issuing_ca.pem"

    export SOFTHSM2_CONF="$dir/softhsm2.conf"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
      "$dir/tokens" >"$SOFTHSM2_CONF"
    softhsm2-util --init-token --free --label "Token Teste" --pin 1234 --so-pin 5678 >/dev/null
    softhsm2-util --init-token --free --label "Token Bloqueado" --pin 1234 --so-pin 5678 >/dev/null
    modutil -dbdir "$db" -add SoftHSM2 -libfile /usr/lib/softhsm/libsofthsm2.so -force >/dev/null
    import token_signer "Token Teste"
    import both_stores "Token Teste"
    import machine_only "Token Bloqueado"
    # SoftHSM2 keeps a token's flags in its token.object (attribute 0x8000534B, a 64-bit
    # big-endian value) and never locks a PIN itself: set CKF_USER_PIN_LOCKED (0x00040000).
    locked=$(grep -l "Token Bloqueado" "$dir"/tokens/*/token.object)
    perl -0777 -pi -e 's/(\x00{4}\x80\x00\x53\x4B\x00{7}\x02\x00{4})(.{4})/$1.pack("N", unpack("N", $2) | 0x40000)/se or die "no token flags\n"' "$locked"

    install -m 755 "$here/scripted_pinentry.sh" "$dir/bin/pinentry"

    # The ICP-Brasil certificates (icp_ecpf, icp_ecnpj, icp_seal) and signer, with their keys, in
    # a database of their own, DIR/icp-home/.pki/nssdb: the main database's listing stays as it is.
    icp_db="sql:$dir/icp-home/.pki/nssdb"
    mkdir -p "$dir/icp-home/.pki/nssdb"
    certutil -N -d "$icp_db" --empty-password
    for name in icp_ecpf icp_ecnpj icp_seal signer; do
      openssl pkcs12 -export -in "$certificates/$name.pem" -inkey "$certificates/$name.key" -name "$name" \
        -out "$certificates/$name.icp.p12" -passout pass:
      pk12util -i "$certificates/$name.icp.p12" -d "$icp_db" -W '' >/dev/null
    done
    touch "$dir/ready"
    ;;
  *)
    echo "usage: nss_database.sh setup DIR | cleanup DIR" >&2
    exit 2
    ;;
esac
