#!/usr/bin/env bash
# kavratool on an X server of its own (run under xvfb-run) with kavra-probesim
# as com1 behind a simulated USB adapter at 16 ms latency: the adapter is
# pulled out during a scan, the program says so in a box that names the port
# and says it was removed, and once it is plugged in again the next scan finds
# the probes without a restart. The windows are saved as PNG (ImageMagick's
# import, by window id) into SHOT-FOLDER for a look at them. A box's text
# cannot be read back here; its title tells the program's own boxes (the
# lost port's among them, "Kavra Tool") from BusLink's ("BusLink DLL", the
# receive and protocol errors), which must not follow the unplug.
# Usage: unplug-on-xvfb.sh KAVRATOOL KAVRA-PROBESIM SHOT-FOLDER
set -euo pipefail
kavratool=$(realpath "$1") probesim=$(realpath "$2") shots=$3
mkdir -p "$shots"
rm -f "$shots"/unplug-*.png
work=$(mktemp -d /tmp/kavra-xunplug-XXXXXX)
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME
# A real display: the test runs may set the offscreen platform for everything.
export QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

sim="" program=""
finish() {
  set +e
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  exec 3>&-
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  echo "--- kavra-probesim:"; cat "$work/sim.err" 2>/dev/null || true
  echo "--- kavratool:"; cat "$work/kavratool.log" 2>/dev/null || true
  exit 1
}

# The simulator takes its commands (unplug, replug) from a pipe kept open here.
mkfifo "$work/sim-in"
exec 3<>"$work/sim-in"
"$probesim" --probes 30000,45000 --adapter latency=16,jitter=4 --com 1 <&3 >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
link=$XDG_RUNTIME_DIR/kavra-ports/com1
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || fail "kavra-probesim made no com1"

# The program's default configuration: COM1 searched automatically, serial
# numbers 30000 to 99999.
(cd "$(dirname "$kavratool")" && exec "$kavratool") >"$work/kavratool.log" 2>&1 &
program=$!

windows() { xdotool search --onlyvisible --pid "$program" 2>/dev/null || true; }
# wait_window TITLE SECONDS: the id of a visible window of the program with that title.
wait_window() {
  local id="" tries=$(($2 * 10))
  while [ -z "$id" ] && [ "$tries" -gt 0 ]; do
    id=$(xdotool search --all --onlyvisible --pid "$program" --name "^$1\$" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] || { sleep 0.1; tries=$((tries - 1)); }
  done
  echo "$id"
}
# wait_box SECONDS: a message box of the program: a window that is neither
# the main window, nor the scan's progress nor the probe list.
wait_box() {
  local tries=$(($1 * 10)) id name
  while [ "$tries" -gt 0 ]; do
    for id in $(windows); do
      name=$(xdotool getwindowname "$id" 2>/dev/null || true)
      [ "$id" != "$main" ] && [ "$name" != Progress ] && [ "$name" != "Probe List" ] && { echo "$id"; return; }
    done
    sleep 0.1
    tries=$((tries - 1))
  done
}
shot() { import -silent -window "$2" "$shots/unplug-$1.png"; }
# press ID KEY: a key pressed in the window (through the X server's test
# extension, after a click into it: Qt takes no key events sent to a window).
press() {
  xdotool mousemove --sync --window "$1" 20 20 click 1
  xdotool key "$2"
}
scan() {
  xdotool mousemove --sync --window "$main" 58 10 click 1
  sleep 0.3
  xdotool key Down Down Return
}

main=$(wait_window "Kavra Tool" 30)
[ -n "$main" ] || fail "the main window did not appear"
sleep 0.5

# 1. A scan; the adapter is pulled out three seconds into it.
scan
progress=$(wait_window "Progress" 20)
[ -n "$progress" ] || fail "the scan's window did not appear"
sleep 3
shot 1-scan "$progress"
echo unplug >&3
box=$(wait_box 10)
[ -n "$box" ] || fail "nothing was said within 10 s of the unplug"
sleep 0.5
shot 2-removed "$box"
title=$(xdotool getwindowname "$box")
echo "box after the unplug: \"$title\" (see $shots/unplug-2-removed.png)"
[ "$title" = "Kavra Tool" ] || fail "the first box after the unplug is \"$title\", not the program's (the lost port's)"
press "$box" Return
# Whatever else the cut scan shows (a box, the probe list of what it found)
# is recorded and closed; none of BusLink's error boxes may come.
n=3
while :; do
  box=$(wait_box 5)
  if [ -n "$box" ]; then
    sleep 0.5
    # A window may be gone again by now (the cut scan's windows close as it
    # ends); one that is no longer there is passed over.
    if title=$(xdotool getwindowname "$box" 2>/dev/null) && shot "$n-after-unplug" "$box" 2>/dev/null; then
      [ "$title" != "BusLink DLL" ] || fail "an error of BusLink follows the unplug (see $shots/unplug-$n-after-unplug.png)"
      echo "box after the unplug: \"$title\" (see $shots/unplug-$n-after-unplug.png)"
      press "$box" Return 2>/dev/null || echo "box after the unplug closed before Return"
    else
      echo "a window after the unplug closed before it could be read"
    fi
  else
    list=$(wait_window "Probe List" 1)
    [ -n "$list" ] || break
    shot "$n-after-unplug-probe-list" "$list"
    echo "a probe list after the unplug"
    press "$list" Escape
  fi
  sleep 0.5
  n=$((n + 1))
  [ "$n" -lt 8 ] || fail "windows keep coming after the unplug"
done
[ -z "$(wait_window Progress 1)" ] || fail "the scan still runs 5 s after the unplug was told"

# 2. Plugged in again: the next scan, in the same program, finds both probes.
echo replug >&3
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || fail "com1 did not come back"
scan
list=$(wait_window "Probe List" 90)
if [ -z "$list" ]; then
  box=$(wait_box 1)
  [ -n "$box" ] && shot 9-unexpected "$box" && fail "a box instead of the probe list (see $shots/unplug-9-unexpected.png)"
  fail "no probe list within 90 s of the second scan"
fi
box=$(wait_box 1)
[ -z "$box" ] || { shot 9-unexpected "$box"; fail "a box beside the probe list (see $shots/unplug-9-unexpected.png)"; }
sleep 0.5
shot 8-probe-list "$list"
kill -0 "$program" || fail "the program ended"
echo "the program lives on; screenshots in $shots"
