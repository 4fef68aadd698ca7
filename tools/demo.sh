#!/usr/bin/env bash
# Builds KavraTool and runs it on its built-in simulated bus: with --simulate,
# port com1 is an in-process bus with probes 30000, 30001 and 45000, which the
# default configuration (automatic port search) finds. Usage: tools/demo.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
build=${1:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target kavratool

echo "In KavraTool: Bus > Scan Probes with QRB Protocol (the scan takes about 20 s at 9600 baud)."
run=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under Xvfb (set DISPLAY to see the window)."
  run=(xvfb-run -a -s "-screen 0 1280x900x24")
fi
# The program folder holds the default KavraTool.con, so settings can be saved.
cd "$build/gui"
exec "${run[@]}" ./kavratool --simulate
