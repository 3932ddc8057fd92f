#!/usr/bin/env bash
# Prints the program the host guide marks `<!-- program: NAME ... -->`: the
# fenced block that follows the mark. Tests build and run the guide's own
# text, so that a program a new user pastes cannot drift from the kit.
#   guide_program.sh GUIDE NAME
set -euo pipefail
guide=$1 name=$2
program=$(awk -v mark="<!-- program: $name " '
  index($0, mark) == 1 { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$guide")
[ -n "$program" ] || { echo "guide_program: no program $name in $guide" >&2; exit 1; }
printf '%s\n' "$program"
