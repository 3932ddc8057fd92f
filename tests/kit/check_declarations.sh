#!/usr/bin/env bash
# Each host declaration in the kit says of FindNode's result what the
# header says: 1.1.0 returns 0 or 1 in the whole register, 1.0.0 defines
# only the low byte, so that a reader who declares a wider result knows
# which DLL it works with.
#   check_declarations.sh KIT.zip
set -euo pipefail
kit_zip=$1
passed=0 failed=0
for declaration in hosts/csharp/Quelbrand.cs hosts/pascal/Quelbrand.pas hosts/python/quelbrand.py \
                   hosts/vb/Quelbrand.bas; do
  # The comment's words alone: line ends and comment marks become spaces.
  words=$(unzip -p "$kit_zip" "*/$declaration" | tr -d '\r' | tr '\n' ' ' | tr -s " '/#" ' ')
  if [[ "$words" == *"DLL 1.1.0 returns 0 or 1 in the whole register"*"1.0.0 leaves"*"undefined"* ]]; then
    passed=$((passed + 1))
  else
    echo "FAIL: $declaration does not say what 1.0.0 and 1.1.0 each return from FindNode"
    failed=$((failed + 1))
  fi
done
echo "declarations: $passed passed, $failed failed"
[ "$failed" = 0 ]
