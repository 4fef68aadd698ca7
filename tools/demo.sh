#!/usr/bin/env bash
# Builds KavraTool and runs it on a simulated bus: kavra-probesim serves three
# probes (30000, 30001, 45000) on a pseudo-terminal as port com1, and the
# program, whose default configuration searches the ports automatically, finds
# them there. Usage: tools/demo.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
build=${1:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target kavratool kavra-probesim

"$build/sim/kavra-probesim" --probes 30000,30001,45000 --medium wet --com 1 >"$build/probesim.out" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q com1 "$build/probesim.out" 2>/dev/null && break; sleep 0.1; done
echo "Simulated probes 30000, 30001 and 45000 on $(head -n1 "$build/probesim.out") as com1."
echo "In KavraTool: Bus > Scan Probes with QRB Protocol (the scan takes about 20 s at 9600 baud)."

run=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under Xvfb (screen :99 is not shown anywhere; set DISPLAY to see it)."
  run=(xvfb-run -a -s "-screen 0 1280x900x24")
fi
# The program folder holds the default KavraTool.con, so settings can be saved.
(cd "$build/gui" && "${run[@]}" ./kavratool)
