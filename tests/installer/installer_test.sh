#!/usr/bin/env bash
# Installs, checks and uninstalls AssinadorVeltranoSetup.exe under Wine, in a fresh prefix per
# scenario:
#   per-user  silent install for the current user: registry values, manifests, a getStatus to
#             the host found through them, the extension offered to Chrome and Edge, entry in
#             the installed programs; the uninstaller removes all of it, and keys and folders of
#             others stay, as does an offer that someone changed since
#   upgrade   an older, signed installation in a folder of the user's (/D=) is replaced in place
#             by this version, which installs over itself as well and takes back the extension
#             offer it no longer makes; the older installer then refuses to go back; an
#             installation into another folder moves it there and leaves the user's folder,
#             which the installer did not make
#   machine   /ALLUSERS: Program Files and HKLM (the extension offers in its 32-bit view), and
#             nothing under HKCU; uninstalled again; an administrator's own offer of the same
#             extension stays
#   timestamp-user     /TSA=URL writes TimestampUrl under HKCU; the uninstaller removes only a
#                      value it wrote and that nobody changed since, and puts back one it replaced;
#                      an address that is not http(s) is refused before anything is installed
#   timestamp-machine  /TSA=URL with /ALLUSERS writes it under HKLM, and a user's own value stays
#
# Usage: installer_test.sh SCENARIO SETTINGS WORK_DIR
# SETTINGS (written by the build) sets INSTALLER, HOST (the host as built, unsigned), VERSION,
# HOST_NAME, CHROMIUM_IDS and FIREFOX_IDS (CMake lists), CHROME_EXTENSION_ID and
# EDGE_EXTENSION_ID (the extensions offered), and for the upgrade OLD_INSTALLER, OLD_VERSION,
# CODE_SIGNING_CA (the CA of the older installer's signatures) and OLD_CHROME_EXTENSION_ID.
set -euo pipefail
scenario=$1
source "$2"
work=$3
mkdir -p "$work"

export WINEPREFIX="$work/prefix-$scenario"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
remove_prefix() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap remove_prefix EXIT
remove_prefix
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() {  # ACTUAL EXPECTED WHAT
  if [ "$1" != "$2" ]; then fail "$3: got '$1', expected '$2'"; fi
}

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\AssinadorVeltrano'
host_keys=(
  "Software\\Google\\Chrome\\NativeMessagingHosts\\$HOST_NAME"
  "Software\\Microsoft\\Edge\\NativeMessagingHosts\\$HOST_NAME"
  "Software\\Mozilla\\NativeMessagingHosts\\$HOST_NAME"
)
chrome_store='https://clients2.google.com/service/update2/crx'
edge_store='https://edge.microsoft.com/extensionwebstorebase/v1/crx'
# The key through which ROOT offers extension ID to BROWSER (chrome or edge), with the path the
# browser reads: the user's as it is, the machine's in the 32-bit view, which 64-bit Windows
# keeps under Wow6432Node. ROOT HKLM64 names the machine's 64-bit view, which neither reads.
extension_key() {  # ROOT BROWSER ID
  local base
  case $2 in
    chrome) base='Google\Chrome\Extensions' ;;
    edge) base='Microsoft\Edge\Extensions' ;;
  esac
  case $1 in
    HKLM) printf '%s\n' "HKLM\\Software\\Wow6432Node\\$base\\$3" ;;
    HKLM64) printf '%s\n' "HKLM\\Software\\$base\\$3" ;;
    *) printf '%s\n' "$1\\Software\\$base\\$3" ;;
  esac
}
# The keys of the extension offers an installation of this version makes under ROOT.
extension_keys() {
  extension_key "$1" chrome "$CHROME_EXTENSION_ID"
  extension_key "$1" edge "$EDGE_EXTENSION_ID"
  if [ "$1" = HKLM ]; then extension_keys HKLM64; fi
}

# A registry key's values, as `reg query` lists them; fails when the key does not exist.
reg_values() {
  wine reg query "$1" 2>/dev/null | tr -d '\r'
}
# The data of value NAME ("(Default)" for the key's default value) in such a listing, whose
# lines read "    NAME    REG_TYPE    DATA".
value_of() {
  local line
  while IFS= read -r line; do
    if [[ $line == "    $2    REG_"* ]]; then
      line=${line#"    $2    "}
      printf '%s\n' "${line#*    }"
      return 0
    fi
  done <<<"$1"
  return 1
}
reg_value() {  # KEY [NAME]
  local values
  values=$(reg_values "$1") || return 1
  value_of "$values" "${2:-(Default)}"
}
key_exists() {
  wine reg query "$1" >/dev/null 2>&1
}
windows_env() {  # the value of a Windows environment variable
  wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'
}
# A path on drive C: in the prefix (without starting winepath for it).
unix_path() {
  local rest=${1#[Cc]:}
  printf '%s\n' "$WINEPREFIX/drive_c${rest//\\//}"
}

# Runs WINDOWS_EXE with a getStatus frame on its standard input and prints the body of the
# response frame.
get_status() {
  local body='{"id":"1","action":"getStatus"}' length
  length=${#body}
  { printf "\\x$(printf %02x $((length & 255)))\\x$(printf %02x $((length >> 8 & 255)))\\x00\\x00"
    printf '%s' "$body"; } | wine "$1" 2>/dev/null | tail -c +5
}

# Runs an installer or uninstaller (a Unix or Windows path) with ARGS and waits until every
# process of the prefix has ended: an uninstaller copies itself away and runs from there.
run() {
  local status=0
  wine "$@" || status=$?
  wineserver -w
  return $status
}

# Checks everything an installation of this version registers under ROOT (HKCU or HKLM) for
# the folder FOLDER (a Windows path).
check_installed() {
  local root=$1 folder=$2
  local entry
  entry=$(reg_values "$root\\$uninstall_key") || fail "$root\\$uninstall_key is missing"
  expect_eq "$(value_of "$entry" DisplayName)" "Assinador veltrano" "DisplayName"
  expect_eq "$(value_of "$entry" DisplayVersion)" "$VERSION" "DisplayVersion"
  expect_eq "$(value_of "$entry" Publisher)" "Veltrano" "Publisher"
  expect_eq "$(value_of "$entry" InstallLocation)" "$folder" "InstallLocation"
  local size
  size=$(value_of "$entry" EstimatedSize)
  if [ $((${size:-0})) -lt 100 ]; then fail "EstimatedSize '$size' (KiB) is too small for the host"; fi
  local uninstall quiet
  uninstall=$(value_of "$entry" UninstallString)
  quiet=$(value_of "$entry" QuietUninstallString)
  case $uninstall in
    "\"$folder\\Desinstalar.exe\""*) ;;
    *) fail "UninstallString '$uninstall' does not start the uninstaller in $folder" ;;
  esac
  expect_eq "$quiet" "$uninstall /S" "QuietUninstallString"

  local host_unix
  host_unix=$(unix_path "$folder\\veltrano_webpki_host.exe")
  cmp -s "$host_unix" "$HOST" || fail "the installed host is not the host of this build"

  local key manifest manifest_unix path expected_ids
  for key in "${host_keys[@]}"; do
    if ! manifest=$(reg_value "$root\\$key"); then
      fail "$root\\$key is missing"
      continue
    fi
    manifest_unix=$(unix_path "$manifest")
    case $manifest in
      "$folder\\"*) ;;
      *) fail "$root\\$key names $manifest, outside $folder" ;;
    esac
    if ! jq -e . "$manifest_unix" >/dev/null 2>&1; then
      fail "$manifest is not a JSON file"
      continue
    fi
    expect_eq "$(jq -r .name "$manifest_unix")" "$HOST_NAME" "name in $manifest"
    expect_eq "$(jq -r .type "$manifest_unix")" "stdio" "type in $manifest"
    expect_eq "$(jq -r '.description | length > 0' "$manifest_unix")" "true" "description in $manifest"
    if [[ $key == *Mozilla* ]]; then
      expected_ids=$(tr ';' '\n' <<<"$FIREFOX_IDS" | jq -R . | jq -sc .)
      expect_eq "$(jq -c .allowed_extensions "$manifest_unix")" "$expected_ids" "allowed_extensions in $manifest"
      expect_eq "$(jq -c 'has("allowed_origins")' "$manifest_unix")" "false" "allowed_origins in $manifest"
    else
      expected_ids=$(tr ';' '\n' <<<"$CHROMIUM_IDS" | sed 's|.*|chrome-extension://&/|' | jq -R . | jq -sc .)
      expect_eq "$(jq -c .allowed_origins "$manifest_unix")" "$expected_ids" "allowed_origins in $manifest"
    fi
    # The browser's way to the host: registry value -> manifest -> path, relative to the manifest.
    path=$(jq -r .path "$manifest_unix")
    expect_eq "$(realpath -m "$(dirname "$manifest_unix")/$path")" "$(realpath -m "$host_unix")" "path in $manifest"
    expect_eq "$(get_status "${manifest%\\*}\\$path" | jq -c '{id, ok, protocol, version, first: .capabilities[0]}')" \
      "{\"id\":\"1\",\"ok\":true,\"protocol\":2,\"version\":\"$VERSION\",\"first\":\"getStatus\"}" \
      "getStatus through $manifest"
  done

  local key
  key=$(extension_key "$root" chrome "$CHROME_EXTENSION_ID")
  expect_eq "$(reg_value "$key" update_url)" "$chrome_store" "update_url of $key"
  key=$(extension_key "$root" edge "$EDGE_EXTENSION_ID")
  expect_eq "$(reg_value "$key" update_url)" "$edge_store" "update_url of $key"
  if [ "$root" = HKLM ]; then
    while IFS= read -r key; do
      if key_exists "$key"; then fail "the machine's offer $key is in the 64-bit view, which the browsers do not read"; fi
    done < <(extension_keys HKLM64)
  fi
}

# Checks that nothing of an installation into FOLDER is left under ROOT but the keys KEPT.
check_uninstalled() {  # ROOT FOLDER [KEPT...]
  local root=$1 folder=$2
  expect_no_keys "$root" "after uninstalling" "${@:3}"
  local name
  for name in veltrano_webpki_host.exe Desinstalar.exe "$HOST_NAME.chromium.json" "$HOST_NAME.firefox.json"; do
    if [ -e "$(unix_path "$folder\\$name")" ]; then fail "$folder\\$name is left after uninstalling"; fi
  done
}

# Runs the silent uninstallation registered under ROOT, then checks that nothing of the
# installation into FOLDER is left there but the keys KEPT (someone else's).
uninstall() {  # ROOT FOLDER [KEPT...]
  local root=$1 folder=$2 quiet
  quiet=$(reg_value "$root\\$uninstall_key" QuietUninstallString)
  quiet=${quiet#\"}
  # The uninstaller's path, then its options (split on spaces).
  # shellcheck disable=SC2086
  run "${quiet%%\"*}" ${quiet#*\"} || fail "the silent uninstallation from $root ended with status $?"
  check_uninstalled "$root" "$folder" "${@:3}"
}

expect_no_keys() {  # ROOT WHY [KEPT...]: none of the installation's keys under ROOT but KEPT
  local key kept keys=()
  for key in "$uninstall_key" "${host_keys[@]}"; do keys+=("$1\\$key"); done
  mapfile -t -O ${#keys[@]} keys < <(extension_keys "$1")
  for key in "${keys[@]}"; do
    for kept in "${@:3}"; do
      if [ "$key" = "$kept" ]; then continue 2; fi
    done
    if key_exists "$key"; then fail "$2: $key exists"; fi
  done
}

settings_key='Software\Veltrano\Assinador'
# TimestampUrl under ROOT, or "(absent)".
timestamp_url() {
  reg_value "$1\\$settings_key" TimestampUrl || echo "(absent)"
}
# Installs silently with ARGS, then uninstalls (from the entry under ROOT, into FOLDER).
install_with() {
  run "$INSTALLER" /S "$@" || fail "installing with $* ended with status $?"
}

case $scenario in
  timestamp-user)
    folder="$(windows_env LOCALAPPDATA)\Programs\Assinador veltrano"
    # No value before: written, and removed with its key by the uninstaller.
    install_with /TSA=http://127.0.0.1:8318/tsa
    check_installed HKCU "$folder"
    expect_eq "$(timestamp_url HKCU)" 'http://127.0.0.1:8318/tsa' "TimestampUrl after /TSA="
    expect_eq "$(timestamp_url HKLM)" '(absent)' "HKLM's TimestampUrl after a per-user /TSA="
    # Installing again without /TSA keeps the value, and it is still the installer's to remove.
    install_with
    expect_eq "$(timestamp_url HKCU)" 'http://127.0.0.1:8318/tsa' "TimestampUrl after installing again without /TSA="
    uninstall HKCU "$folder"
    expect_eq "$(timestamp_url HKCU)" '(absent)' "TimestampUrl after uninstalling"
    if key_exists "HKCU\\$settings_key"; then fail "HKCU\\$settings_key is left after uninstalling"; fi

    # A value the user set after the installation stays.
    install_with /TSA=https://carimbo.example/tsa
    wine reg add "HKCU\\$settings_key" /v TimestampUrl /d 'https://meu-carimbo.example/' /f >/dev/null
    uninstall HKCU "$folder"
    expect_eq "$(timestamp_url HKCU)" 'https://meu-carimbo.example/' "the user's own TimestampUrl after uninstalling"

    # A value the user had set before: replaced by /TSA=, and put back by the uninstaller, even
    # after another installation with another address; the user's other values stay.
    wine reg add "HKCU\\$settings_key" /v Outro /d 'manter' /f >/dev/null
    install_with /TSA=http://127.0.0.1:8318/a
    expect_eq "$(timestamp_url HKCU)" 'http://127.0.0.1:8318/a' "TimestampUrl replaced by /TSA="
    install_with /TSA=http://127.0.0.1:8318/b
    expect_eq "$(timestamp_url HKCU)" 'http://127.0.0.1:8318/b' "TimestampUrl after a second /TSA="
    uninstall HKCU "$folder"
    expect_eq "$(timestamp_url HKCU)" 'https://meu-carimbo.example/' "the replaced TimestampUrl after uninstalling"
    expect_eq "$(reg_value "HKCU\\$settings_key" Outro)" 'manter' "another value of the key after uninstalling"

    # The user's value is already this address: it stays the user's.
    install_with /TSA=https://meu-carimbo.example/
    uninstall HKCU "$folder"
    expect_eq "$(timestamp_url HKCU)" 'https://meu-carimbo.example/' "the user's TimestampUrl, named again by /TSA="

    # Not an http(s) address: refused, nothing installed, nothing written.
    for bad in 'ftp://carimbo.example/' 'carimbo.example' 'https://'; do
      status=0
      run "$INSTALLER" /S "/TSA=$bad" || status=$?
      expect_eq "$status" 2 "exit status of the installer with /TSA=$bad"
      expect_no_keys HKCU "after /TSA=$bad"
      expect_eq "$(timestamp_url HKCU)" 'https://meu-carimbo.example/' "TimestampUrl after /TSA=$bad"
    done
    ;;

  timestamp-machine)
    folder="$(windows_env ProgramW6432)\Assinador veltrano"
    wine reg add "HKCU\\$settings_key" /v TimestampUrl /d 'https://do-usuario.example/' /f >/dev/null
    install_with /ALLUSERS /TSA=https://carimbo.example/tsa
    check_installed HKLM "$folder"
    expect_eq "$(timestamp_url HKLM)" 'https://carimbo.example/tsa' "HKLM's TimestampUrl after /ALLUSERS /TSA="
    expect_eq "$(timestamp_url HKCU)" 'https://do-usuario.example/' "the user's TimestampUrl after /ALLUSERS /TSA="
    uninstall HKLM "$folder"
    expect_eq "$(timestamp_url HKLM)" '(absent)' "HKLM's TimestampUrl after uninstalling"
    if key_exists "HKLM\\$settings_key"; then fail "HKLM\\$settings_key is left after uninstalling"; fi
    expect_eq "$(timestamp_url HKCU)" 'https://do-usuario.example/' "the user's TimestampUrl after uninstalling"

    # An administrator's value set after the installation stays.
    install_with /ALLUSERS /TSA=https://carimbo.example/tsa
    wine reg add "HKLM\\$settings_key" /v TimestampUrl /d 'https://da-empresa.example/' /f >/dev/null
    uninstall HKLM "$folder"
    expect_eq "$(timestamp_url HKLM)" 'https://da-empresa.example/' "the administrator's TimestampUrl after uninstalling"
    ;;

  per-user)
    local_app_data=$(windows_env LOCALAPPDATA)
    folder="$local_app_data\\Programs\\Assinador veltrano"
    # Another program's native-messaging host, its extension offer and its folder beside ours.
    wine reg add 'HKCU\Software\Google\Chrome\NativeMessagingHosts\com.example.other' /ve /d 'C:\other.json' /f >/dev/null
    other_offer=$(extension_key HKCU chrome ppppoooonnnnmmmmllllkkkkjjjjiiii)
    wine reg add "$other_offer" /v update_url /d "$chrome_store" /f >/dev/null
    other_folder=$(unix_path "$local_app_data\\Programs\\Outro")
    mkdir -p "$other_folder" && echo keep >"$other_folder/keep.txt"

    run "$INSTALLER" /S || fail "the silent installation ended with status $?"
    check_installed HKCU "$folder"
    expect_no_keys HKLM "after a per-user installation"
    uninstall HKCU "$folder"
    if [ -e "$(unix_path "$folder")" ]; then fail "$folder is left after uninstalling"; fi
    expect_eq "$(reg_value 'HKCU\Software\Google\Chrome\NativeMessagingHosts\com.example.other')" 'C:\other.json' \
      "another host's key after uninstalling"
    expect_eq "$(reg_value "$other_offer" update_url)" "$chrome_store" "another extension's offer after uninstalling"
    [ -f "$other_folder/keep.txt" ] || fail "the uninstaller removed another program's folder"

    # An offer that someone pointed elsewhere after the installation is theirs: the uninstaller
    # leaves it (and takes back the other browser's), and so does an installation over it.
    run "$INSTALLER" /S || fail "the silent installation ended with status $?"
    changed_offer=$(extension_key HKCU edge "$EDGE_EXTENSION_ID")
    wine reg add "$changed_offer" /v update_url /d 'https://intranet.example/crx' /f >/dev/null
    uninstall HKCU "$folder" "$changed_offer"
    expect_eq "$(reg_value "$changed_offer" update_url)" 'https://intranet.example/crx' \
      "a changed offer after uninstalling"
    run "$INSTALLER" /S || fail "installing over a changed offer ended with status $?"
    expect_eq "$(reg_value "$changed_offer" update_url)" 'https://intranet.example/crx' \
      "a changed offer after installing over it"
    uninstall HKCU "$folder" "$changed_offer"
    expect_eq "$(reg_value "$changed_offer" update_url)" 'https://intranet.example/crx' \
      "a changed offer after installing over it and uninstalling"
    ;;

  upgrade)
    # No space in it: wine quotes an argument with spaces, and NSIS takes /D= only unquoted.
    folder='C:\AssinadorAntigo'
    folder_unix=$(unix_path "$folder")
    mkdir -p "$folder_unix" && echo nota >"$folder_unix/nota.txt"
    run "$OLD_INSTALLER" /S "/D=$folder" || fail "the older installer ended with status $?"
    expect_eq "$(reg_value "HKCU\\$uninstall_key" DisplayVersion)" "$OLD_VERSION" "DisplayVersion of the older installation"
    old_offer=$(extension_key HKCU chrome "$OLD_CHROME_EXTENSION_ID")
    expect_eq "$(reg_value "$old_offer" update_url)" "$chrome_store" "the older installation's offer to Chrome"
    expect_eq "$(reg_value "$(extension_key HKCU edge "$EDGE_EXTENSION_ID")" update_url)" "$edge_store" \
      "the older installation's offer to Edge"
    for file in veltrano_webpki_host.exe Desinstalar.exe; do
      osslsigncode verify -CAfile "$CODE_SIGNING_CA" -in "$folder_unix/$file" >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log"; fail "the Authenticode signature of the installed $file does not verify"; }
      grep -q 'Message digest algorithm *: SHA256' "$work/verify.log" || fail "$file is not signed with SHA-256"
    done

    # This version over the older one, then over itself: in place, one entry.
    for pass in over-older over-same; do
      run "$INSTALLER" /S || fail "installing over an existing installation ($pass) ended with status $?"
      check_installed HKCU "$folder"
      if key_exists "$old_offer"; then fail "the older installation's offer $old_offer is left ($pass)"; fi
    done
    default_folder=$(unix_path "$(windows_env LOCALAPPDATA)\\Programs\\Assinador veltrano")
    if [ -e "$default_folder" ]; then fail "installing over $folder also installed into $default_folder"; fi

    # Back to the older version: refused, and nothing changes.
    status=0
    run "$OLD_INSTALLER" /S || status=$?
    expect_eq "$status" 3 "exit status of the older installer over a newer installation"
    check_installed HKCU "$folder"

    # Into another folder: the installation in the first one is moved, not doubled; the first
    # folder, which the installer did not make, stays with the user's file.
    new_folder='C:\AssinadorNovo'
    run "$INSTALLER" /S "/D=$new_folder" || fail "installing into another folder ended with status $?"
    check_installed HKCU "$new_folder"
    for file in veltrano_webpki_host.exe Desinstalar.exe "$HOST_NAME.chromium.json" "$HOST_NAME.firefox.json"; do
      if [ -e "$folder_unix/$file" ]; then fail "$folder\\$file is left after moving the installation"; fi
    done
    [ -f "$folder_unix/nota.txt" ] || fail "moving the installation removed a folder (and file) that it did not make"

    uninstall HKCU "$new_folder"
    if [ -e "$(unix_path "$new_folder")" ]; then fail "$new_folder is left after uninstalling"; fi
    ;;

  machine)
    folder="$(windows_env ProgramW6432)\\Assinador veltrano"
    run "$INSTALLER" /S /ALLUSERS || fail "the machine-wide installation ended with status $?"
    check_installed HKLM "$folder"
    expect_no_keys HKCU "after a machine-wide installation"
    uninstall HKLM "$folder"
    if [ -e "$(unix_path "$folder")" ]; then fail "$folder is left after uninstalling"; fi

    # An administrator offered the extension to Chrome before: the offer stays theirs.
    admin_offer=$(extension_key HKLM chrome "$CHROME_EXTENSION_ID")
    wine reg add "$admin_offer" /v update_url /d "$chrome_store" /f >/dev/null
    run "$INSTALLER" /S /ALLUSERS || fail "the machine-wide installation ended with status $?"
    check_installed HKLM "$folder"
    uninstall HKLM "$folder" "$admin_offer"
    expect_eq "$(reg_value "$admin_offer" update_url)" "$chrome_store" "the administrator's offer after uninstalling"
    ;;

  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed in scenario $scenario"
  exit 1
fi
echo "scenario $scenario: all checks passed"
