#!/usr/bin/env bash
# Builds KavraTool and runs it on its built-in simulated bus: with --simulate,
# port com1 is an in-process bus with probes 30000, 30001, 45000 and 46000, which the
# default configuration (automatic port search) finds. Usage: tools/demo.sh [build-folder]
# (default build-demo)
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the program's packages and build: no test, benchmark or fuzzing tools.
tools/install-deps.sh --demo
build=${1:-build-demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRA_BUILD_TESTS=OFF -DKAVRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kavratool

# Qt and X programs warn without a private runtime folder of the user's.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kavra-runtime-XXXXXX")
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Nothing to show a window on: a short scripted tour under Xvfb instead,
  # with a screenshot of each step.
  echo "No display: a scripted tour of KavraTool under Xvfb (about a minute)."
  exec xvfb-run -a -s "-screen 0 1280x900x24" tools/demo-tour.sh "$build"
fi
echo "In KavraTool: Bus > Scan Probes with QRB Protocol (the scan takes about 20 s at 9600 baud)."
# The program folder holds the default KavraTool.con, so settings can be saved.
cd "$build/program"
exec ./kavratool --simulate
