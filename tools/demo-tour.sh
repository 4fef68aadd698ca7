#!/usr/bin/env bash
# A short scripted tour of kavratool on its simulated bus, for a machine
# without a display: run under an X server of its own (tools/demo.sh starts
# it with xvfb-run), it scans, reads one group in the parameters console and
# makes one single measurement, and saves a screenshot of each step's window
# (grabbed by its window id) into a folder of the build.
# The windows are read with ImageMagick's import: xwd returns all-zero pixels
# for windows that the screen shows painted (its multi-visual path, taken on
# an Xvfb that offers many GLX visuals), which looks like a black window.
# Usage: tools/demo-tour.sh BUILD-FOLDER
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
shots="$build/demo-shots"
rm -rf "$shots"
mkdir -p "$shots"
log="$shots/kavratool.log"

step=0
# shot NAME WINDOW-ID: the window as the X server shows it, as a PNG.
shot() {
  step=$((step + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$shots" "$step" "$1")
  import -silent -window "$2" "$file"
  echo "  $file"
}
# shot_screen NAME WINDOW-ID: the screen where the window is, with the
# windows over it (a wait box): a window's own pixels leave those out.
shot_screen() {
  step=$((step + 1))
  local file X Y WIDTH HEIGHT SCREEN WINDOW
  file=$(printf '%s/%02d-%s.png' "$shots" "$step" "$1")
  eval "$(xdotool getwindowgeometry --shell "$2")"
  import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$file"
  echo "  $file"
}
# visible_windows: how many windows of the program are shown.
visible_windows() { xdotool search --onlyvisible --pid "$program" 2>/dev/null | wc -l; }
# wait_fewer COUNT [SECONDS]: until fewer than COUNT windows are shown (a box without title has gone).
wait_fewer() {
  local tries=$(( ${2:-60} * 10 ))
  while [ "$(visible_windows)" -ge "$1" ] && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
}
# wait_window TITLE [SECONDS]: the id of the visible window with that title.
wait_window() {
  local id="" tries=$(( ${2:-20} * 10 ))
  while [ -z "$id" ] && [ "$tries" -gt 0 ]; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] || { sleep 0.1; tries=$((tries - 1)); }
  done
  [ -n "$id" ] || { echo "demo tour: no window \"$1\" appeared (see $log)" >&2; exit 1; }
  echo "$id"
}
# wait_gone TITLE [SECONDS]
wait_gone() {
  local tries=$(( ${2:-60} * 10 ))
  while xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
}
# click WINDOW-ID X Y: a click at a place inside the window.
click() { xdotool mousemove --sync --window "$1" "$2" "$3" click 1; }

cd "$build/program"
./kavratool --simulate >"$log" 2>&1 &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT

echo "Demo tour: screenshots go to $shots"
main=$(wait_window "Kavra Tool")
sleep 0.5
shot main-window "$main"

# Bus > Scan Probes with QRB Protocol (the menu bar's second menu, its second item).
click "$main" 58 10
sleep 0.3
xdotool key Down Down Return
scan=$(wait_window "Progress")
sleep 6
shot scan-progress "$scan"
sleep 4
shot scan-progress-later "$scan"
list=$(wait_window "Probe List" 60)
sleep 0.5
click "$list" 200 58   # the first probe
sleep 0.5
shot probe-list "$list"

# Commands > Parameters: the console. Its group list is chosen with the
# keyboard, as a technician does: the group's table is read under "Please
# Wait..."; then one Get Parameter reads the group's values.
click "$list" 232 9
sleep 0.3
xdotool key Down Return
console=$(wait_window "Get and Set Parameters" 30)
sleep 1
shown=$(visible_windows)
click "$console" 263 547   # Command Parameter: the group list
sleep 0.3
xdotool key Down Return    # its second group, Device Config
sleep 0.5
shot_screen parameters-console-reading-table "$console"
wait_fewer $((shown + 1)) 30
sleep 0.5
click "$console" 82 631    # Get Parameter
sleep 0.2
shot_screen parameters-console-reading-values "$console"
wait_fewer $((shown + 1)) 30
sleep 0.5
shot parameters-console "$console"
click "$console" 963 711   # Close
wait_gone "Get and Set Parameters"

# Operation > Basic Balancing & Test: one Single Measure on its Test page.
click "$list" 77 9
sleep 0.3
xdotool key Down Down Return
sheet=$(wait_window "BasicBalancing&Test" 30)
sleep 1
click "$sheet" 153 23      # the Test tab
sleep 0.5
click "$sheet" 1085 332    # Single Measure
progress=$(wait_window "Progress" 10)
sleep 0.5
shot single-measure-progress "$progress"
wait_gone "Progress" 20
sleep 0.5
shot single-measure "$sheet"

kill $program 2>/dev/null || true
wait $program 2>/dev/null || true
trap - EXIT
echo "Demo tour done: $step screenshots in $shots"
