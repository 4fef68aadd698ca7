#!/usr/bin/env bash
# Builds everything and runs every test. Usage: tools/test.sh [build-folder] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRA_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
# Qt tests use the offscreen platform; the gui.x11 tests start an Xvfb of their own.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
