#!/usr/bin/env bash
# Builds the Debian packages of KavraTool with CPack into BUILD/packages:
# kavratool (the program), kavra-tools (kavractl, kavra-probesim, kavra-line), libbuslink0
# and libbuslink-dev. Usage: tools/package.sh [build-folder]
# The default folder build-pkg builds the programs only (no tests); a folder
# that already has a build (such as build/ after tools/test.sh) is reused.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --package
build=${1:-build-pkg}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRA_BUILD_TESTS=OFF \
    -DKAVRA_BUILD_BENCH=OFF >/dev/null
fi
# The packages install under /usr (libraries in /usr/lib/<triplet>).
cmake "$build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$PWD/packages" >cpack.log) || { cat "$build/cpack.log"; exit 1; }
ls -1 "$build"/packages/*.deb
