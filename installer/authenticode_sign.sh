#!/usr/bin/env bash
# Signs a Windows executable in place with an Authenticode signature (SHA-256) made by
# osslsigncode from a PKCS#12 file holding the code-signing certificate and its key.
#
# Usage: authenticode_sign.sh --pkcs12 FILE [--password-file FILE | --password-variable NAME]
#                             [--timestamp-url URL] --description TEXT EXECUTABLE
#   --password-file      file whose first line is the PKCS#12 password
#   --password-variable  name of an environment variable holding the password
#   --timestamp-url      RFC 3161 time-stamping server (releases)
#   --description        the program name shown with the signature
# The password never appears on a command line: osslsigncode reads it from the file, or from
# standard input.
set -euo pipefail
pkcs12="" password_file="" password_variable="" timestamp_url="" description=""
while [ $# -gt 1 ]; do
  case $1 in
    --pkcs12) pkcs12=$2 ;;
    --password-file) password_file=$2 ;;
    --password-variable) password_variable=$2 ;;
    --timestamp-url) timestamp_url=$2 ;;
    --description) description=$2 ;;
    *) echo "authenticode_sign.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
file=${1:?authenticode_sign.sh: no executable given}
if [ -z "$pkcs12" ]; then
  echo "authenticode_sign.sh: --pkcs12 is required" >&2
  exit 2
fi

arguments=(sign -pkcs12 "$pkcs12" -h sha256 -n "$description")
if [ -n "$timestamp_url" ]; then
  arguments+=(-ts "$timestamp_url")
fi
signed="$file.signed"
rm -f "$signed"
if [ -n "$password_file" ]; then
  osslsigncode "${arguments[@]}" -readpass "$password_file" -in "$file" -out "$signed" >/dev/null
elif [ -n "$password_variable" ]; then
  if [ -z "${!password_variable+set}" ]; then
    echo "authenticode_sign.sh: the environment variable $password_variable is not set" >&2
    exit 1
  fi
  printf '%s\n' "${!password_variable}" |
    osslsigncode "${arguments[@]}" -readpass - -in "$file" -out "$signed" >/dev/null
else
  osslsigncode "${arguments[@]}" -in "$file" -out "$signed" >/dev/null
fi
mv -f "$signed" "$file"
echo "Signed $(basename "$file") with $(basename "$pkcs12")"
