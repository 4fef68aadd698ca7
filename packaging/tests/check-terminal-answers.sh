#!/usr/bin/env bash
# Every program answers --version with the project's version, and --help, an
# unknown option and a stray argument on the terminal, without a display: no
# DISPLAY, WAYLAND_DISPLAY or Qt platform is set while they run.
# Usage: check-terminal-answers.sh VERSION NAME=PROGRAM...
set -uo pipefail
version=$1
shift
failures=0
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# expect NAME PROGRAM STATUS STDOUT-PATTERN STDERR-PATTERN ARGS...: the run
# ends with STATUS, and each stream matches its pattern (grep -E; "^$" for an
# empty stream).
expect() {
  local name=$1 program=$2 status=$3 out_pattern=$4 err_pattern=$5
  shift 5
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$program" "$@" >"$out" 2>"$err" </dev/null
  local got=$?
  local problem=""
  [ "$got" -eq "$status" ] || problem="exit status $got, expected $status"
  if [ "$out_pattern" = "^$" ]; then [ -s "$out" ] && problem="$problem; standard output not empty"
  elif ! grep -qE -- "$out_pattern" "$out"; then problem="$problem; standard output lacks /$out_pattern/"; fi
  if [ "$err_pattern" = "^$" ]; then [ -s "$err" ] && problem="$problem; standard error not empty"
  elif ! grep -qE -- "$err_pattern" "$err"; then problem="$problem; standard error lacks /$err_pattern/"; fi
  if [ -n "$problem" ]; then
    echo "FAIL: $name $*: ${problem#; }"
    echo "  standard output: $(head -c 400 "$out")"
    echo "  standard error:  $(head -c 400 "$err")"
    failures=$((failures + 1))
  fi
}

escaped_version=${version//./\\.}
for entry in "$@"; do
  name=${entry%%=*}
  program=${entry#*=}
  expect "$name" "$program" 0 "^$name $escaped_version\$" '^$' --version
  expect "$name" "$program" 0 "^Usage: $name" '^$' --help
  expect "$name" "$program" 0 "^Usage: $name" '^$' -h
  expect "$name" "$program" 2 '^$' "unknown option '--bogus'" --bogus
done
for entry in "$@"; do
  [ "${entry%%=*}" = kavratool ] || continue
  program=${entry#*=}
  # The refusal shows the usage; a stray argument is refused as well.
  expect kavratool "$program" 2 '^$' "^Usage: kavratool" --bogus
  expect kavratool "$program" 2 '^$' "unexpected argument 'probes.txt'" probes.txt
  expect kavratool "$program" 2 '^$' "unknown option '-x'" --simulate -x
done

[ "$failures" -eq 0 ] && echo "every program answers on the terminal"
exit $((failures > 0))
