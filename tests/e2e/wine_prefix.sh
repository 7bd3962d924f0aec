#!/usr/bin/env bash
# The Wine prefix of the end-to-end tests, made once per test run (CTest fixture) and shared by
# every test that starts the Windows host.
#
#   wine_prefix.sh setup DIR IMPORT_TOOL   a fresh prefix in DIR/prefix, the test certificates in
#                                          DIR/certificates, imported into the prefix's stores,
#                                          and the prefix's screen in DIR/screen: a virtual X
#                                          screen where a person answers "Assinar" to every
#                                          signing confirmation (cmake/wine-run.sh opens the
#                                          host's windows there); DIR/ready marks success
#   wine_prefix.sh cleanup DIR             stops the prefix's Wine server and screen, removes DIR
#
# The certificates and where each goes are described in make_test_certificates.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=$1
dir=$2

export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

stop_wine() {
  if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1 || true; fi
}

case $action in
  cleanup)
    stop_wine
    bash "$here/../support/screen/test_screen.sh" stop "$dir/screen"
    rm -rf "$dir"
    ;;
  setup)
    import_tool=$3
    stop_wine
    if [ -d "$dir/screen" ]; then bash "$here/../support/screen/test_screen.sh" stop "$dir/screen"; fi
    rm -rf "$dir"
    mkdir -p "$WINEPREFIX"
    # The screen first: Wine's desktop opens on the display of the prefix's first processes, and
    # the host's dialogs belong to it. The prefix's Wine server (and with it that desktop) stays
    # up for the whole run. Nothing runs in this prefix without the display: a process without
    # one would leave the desktop without it (the launch-guard test has a prefix of its own).
    bash "$here/../support/screen/test_screen.sh" start "$dir/screen" sign
    DISPLAY=$(cat "$dir/screen/display")
    export DISPLAY
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i >/dev/null 2>&1
    certificates="$dir/certificates"
    bash "$here/../../tools/wine_cert_import/make_test_certificates.sh" "$certificates"
    # STORE PROVIDER NAME: the key goes into a container named after the certificate.
    import() {
      local key=()
      if [ "$2" != none ]; then key=("$certificates/$3.msblob" "veltrano-e2e-$3"); fi
      wine "$import_tool" "$1" "$2" "$certificates/$3.der" "${key[@]}"
    }
    import user aes signer
    import user v1 fallback_signer
    import user aes non_repudiation
    import user aes no_key_usage
    import user aes cert_signer
    import user aes encipher_only
    import user aes self_issued
    import user none no_key_link
    import user aes both_stores
    import machine aes both_stores
    import machine aes machine_only
    import user aes chained_signer
    wine "$import_tool" root none "$certificates/ca.der"
    wine "$import_tool" ca none "$certificates/issuing_ca.der"
    # With WINEDEBUG=+relay, trace only the host's message box call (the launch-guard test).
    wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxW /f >/dev/null
    # The ICP-Brasil certificates, listed with their holders.
    import user aes icp_ecpf
    import user aes icp_ecnpj
    import user aes icp_seal
    touch "$dir/ready"
    ;;
  *)
    echo "usage: wine_prefix.sh setup DIR IMPORT_TOOL | cleanup DIR" >&2
    exit 2
    ;;
esac
