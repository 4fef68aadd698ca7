#!/usr/bin/env bash
# The bash completion of kavractl, run as bash runs it (COMP_WORDS, COMP_CWORD)
# on a table of command lines: what it offers, and what it must not offer.
# Usage: check-completion.sh COMPLETION-FILE
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
failures=0

work=$(mktemp -d "${TMPDIR:-/tmp}/kavra-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR/kavra-ports" "$work/files/serial" "$work/files/station"
ln -s /dev/null "$XDG_RUNTIME_DIR/kavra-ports/com7"
echo 1234 >"$XDG_RUNTIME_DIR/kavra-ports/com7.owner"
touch "$work/files/notes.txt"
cd "$work/files" || exit 1

# The words offered for a command line whose last word is being completed.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kavractl 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# check "WORDS..." "EXPECTED (space separated, all of them)" "ABSENT (none of them)"
check() {
  local -a words
  read -r -a words <<<"$1"
  [[ $1 == *" " ]] && words+=("")
  local got
  got=$(offers "${words[@]}")
  local word problem=""
  for word in $2; do grep -qxF -- "$word" <<<"$got" || problem="$problem missing $word;"; done
  for word in $3; do grep -qxF -- "$word" <<<"$got" && problem="$problem offers $word;"; done
  if [ -n "$problem" ]; then
    echo "FAIL: '$1':$problem offered: ${got//$'\n'/ }"
    failures=$((failures + 1))
  fi
}

check "kavractl " "scan sysparam get set ack event measure tdrscan unlock analog selftest broadcast permit service-password sdi12" "--port"
check "kavractl se" "set selftest service-password" "scan sdi12"
check "kavractl --tr" "--trace" "--port"
check "kavractl --port " "com7 sim:" "com7.owner"
check "kavractl --port = " "com7" "com7.owner scan"
check "kavractl --port co" "com7" "sim:"
check "kavractl --baud 9" "9600" "19200"
check "kavractl --port com7 scan " "" "scan com7"
check "kavractl --port com7 ack " "long short range negative" "scan"
check "kavractl permit " "show free" "scan"
check "kavractl permit show " "serial station" "notes.txt"
check "kavractl service-password no" "notes.txt" ""
check "kavractl --port com7 get 30000 " "SystemPara DeviceConfiguration EEPROM" "scan"
check "kavractl --sn 30000 get " "SystemPara ApplPara" "scan"
check "kavractl get 30000 SystemPara " "" "SystemPara"
check "kavractl broadcast " "DeviceConfiguration" ""
check "kavractl sdi12 " "scan ident measure raw" "sysparam"
check "kavractl sdi12 measure 1 --c" "--concurrent --crc" ""
check "kavractl scan 30000 --c" "" "--concurrent --crc"

[ "$failures" -eq 0 ] && echo "the completion offers what each command line takes"
exit $((failures > 0))
