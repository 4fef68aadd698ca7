#!/usr/bin/env bash
# --help and the manual page of each program name the same options; kavractl's
# --help, manual page and bash completion name the same commands; every option
# that --help names is one the program takes.
# Usage: check-manuals.sh PACKAGING-FOLDER NAME=PROGRAM...
set -uo pipefail
packaging=$1
shift
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The options --help defines: the names at the head of its lines "  --name ..."
# or "  -x, --name ..." (up to the description, two spaces on). An option later
# on a command's line ("  --sn-db URI history SN --compare") belongs to the
# command, not to the program.
help_options() {
  sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/   *.*$//' | grep -oE '(^|, )--?[a-zA-Z][a-zA-Z0-9-]*' |
    sed 's/^, //' | sort -u
}

# The options the manual page defines: its lines "*--name* ..." in OPTIONS.
manual_options() {
  awk '/^# /{section=$0} section=="# OPTIONS" && /^\*-/' "$1" | grep -oE '\*--?[a-zA-Z][a-zA-Z0-9-]*\*' |
    tr -d '*' | sort -u
}

# Lines that only one side has, with the side named.
compare() {
  local what=$1 left_name=$2 left=$3 right_name=$4 right=$5
  local only_left only_right
  only_left=$(comm -23 <(echo "$left") <(echo "$right"))
  only_right=$(comm -13 <(echo "$left") <(echo "$right"))
  if [ -z "$left" ]; then
    fail "$what: $left_name names none"
  elif [ -n "$only_left$only_right" ]; then
    fail "$what: only in $left_name: ${only_left//$'\n'/ }; only in $right_name: ${only_right//$'\n'/ }"
  fi
}

for entry in "$@"; do
  name=${entry%%=*}
  program=${entry#*=}
  page=$packaging/man/$name.1.scd
  help=$("$program" --help 2>&1) || fail "$name --help ends with status $?"
  from_help=$(echo "$help" | help_options)
  from_page=$(manual_options "$page")
  compare "$name options" "--help" "$from_help" "$(basename "$page")" "$from_page"

  # Each option is known to the program: given with an unknown option after
  # it (taken as its value where it has one), the program refuses only that.
  for option in $from_help; do
    refusal=$(timeout 20 "$program" "$option" --no-such-option-for-the-check 2>&1 >/dev/null </dev/null)
    if echo "$refusal" | grep -q "unknown option '$option'"; then
      fail "$name does not take $option, which its --help names: $refusal"
    fi
  done
done

# kavractl's commands: the lines "  command ..." (or "  --sn-db URI command ...")
# of the section "Commands:" of --help (read from the program's command table),
# the lines "*command* ..." of COMMANDS of the manual page, and the commands its
# bash and zsh completions offer.
for entry in "$@"; do
  [ "${entry%%=*}" = kavractl ] || continue
  program=${entry#*=}
  from_help=$("$program" --help | awk '/^Commands:/{on=1; next} on && /^$/{exit} on' |
    sed -n 's/^  \(--sn-db URI \)\{0,1\}\([a-z][a-z0-9-]*\).*/\2/p' | sort -u)
  from_page=$(awk '/^# /{section=$0} section=="# COMMANDS" && /^\*[a-z]/' "$packaging/man/kavractl.1.scd" |
    sed 's/^\*\([a-z0-9-]*\)\*.*/\1/' | sort -u)
  from_completion=$(sed -n 's/^ *local commands="\(.*\)"$/\1/p' "$packaging/completion/kavractl.bash" |
    tr ' ' '\n' | sort -u)
  compare "kavractl commands" "--help" "$from_help" "kavractl.1.scd" "$from_page"
  compare "kavractl commands" "--help" "$from_help" "the bash completion" "$from_completion"
  from_zsh=$(awk '/^commands=\(/{on=1; next} on && /^\)/{exit} on' "$packaging/completion/_kavractl" |
    sed -n "s/^ *'\([a-z][a-z0-9-]*\):.*/\1/p" | sort -u)
  compare "kavractl commands" "--help" "$from_help" "the zsh completion" "$from_zsh"
done

[ "$failures" -eq 0 ] && echo "--help, manual pages and completion agree" 
exit $((failures > 0))
