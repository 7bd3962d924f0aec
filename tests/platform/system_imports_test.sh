#!/usr/bin/env bash
# The Windows executable must start on a bare Windows: every DLL it imports is one that ships
# with the system. Lists the imports with objdump and fails on any other.
#
# Usage: system_imports_test.sh OBJDUMP EXECUTABLE
set -euo pipefail
objdump=$1
executable=$2

# The system's libraries the host is allowed to use, one per part of the platform port
# (src/platform/windows) and the C runtime.
allowed=" advapi32.dll bcrypt.dll crypt32.dll kernel32.dll msvcrt.dll ncrypt.dll oleaut32.dll user32.dll winhttp.dll "

imports=$("$objdump" -p "$executable" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | tr -d '\r')
if [ -z "$imports" ]; then
  echo "FAIL: objdump found no imports in $executable"
  exit 1
fi
status=0
while IFS= read -r dll; do
  if [[ $allowed != *" $dll "* ]]; then
    echo "FAIL: $executable imports $dll, which is not a system library the host may use"
    status=1
  fi
done <<<"$imports"
echo "imports:" $imports
exit $status
