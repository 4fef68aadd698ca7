#!/usr/bin/env bash
# An installation into a staging folder (DESTDIR): the installed programs start
# from there without help (they find libbuslink by their run path), and the
# README's example program, built with the README's command against the staged
# BusLink through pkg-config, scans a bus served by the staged kavra-probesim.
# Usage: check-staged-install.sh SOURCE-FOLDER BUILD-FOLDER VERSION
set -euo pipefail
source_folder=$1
build=$2
version=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/kavra-staged-XXXXXX")
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

stage=$work/stage
DESTDIR=$stage cmake --install "$build" >"$work/install.log" || fail "cmake --install: $(tail -n 5 "$work/install.log")"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix=$(cache_value CMAKE_INSTALL_PREFIX)
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
bindir=$(cache_value CMAKE_INSTALL_BINDIR)
includedir=$(cache_value CMAKE_INSTALL_INCLUDEDIR)
root=$stage$prefix

for file in "$bindir/kavractl" "$bindir/kavra-probesim" "$libdir/libbuslink.so.0" "$libdir/libserialcom.so.0" \
  "$libdir/libbuslink.so" "$libdir/pkgconfig/buslink.pc" "$includedir/buslink/NeloProtocol.h" \
  "$includedir/serialcom/SerialPort.h"; do
  [ -e "$root/$file" ] || fail "the installation lacks $prefix/$file"
done
# The public headers include only each other and the standard library.
for header in "$root/$includedir"/buslink/*.h "$root/$includedir"/serialcom/*.h; do
  for included in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$header"); do
    [ -e "$root/$includedir/$included" ] || fail "$header includes $included, which is not installed"
  done
done

# The installed programs start with no library path set.
unset LD_LIBRARY_PATH
[ "$("$root/$bindir/kavractl" --version)" = "kavractl $version" ] || fail "installed kavractl --version"
scan=$("$root/$bindir/kavractl" --port sim:30000 scan 30000 30000) || fail "installed kavractl scan: $scan"
[[ $scan == 1$'\t'30000$'\t'* ]] || fail "installed kavractl scan printed: $scan"
if [ -e "$root/$bindir/kavratool" ]; then
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/$bindir/kavratool" --version 2>&1) || fail "installed kavratool: $out"
  [ "$out" = "kavratool $version" ] || fail "installed kavratool --version printed: $out"
  [ -f "$root/share/kavratool/KavraTool.con" ] || fail "the installation lacks share/kavratool/KavraTool.con"
fi

# The README's example: the C++ block and the build command of its section
# "Install", run against the staged installation.
readme=$source_folder/README.md
awk '/^## Install/{on=1; next} on && /^## /{exit} on' "$readme" >"$work/install-section.md"
awk '/^```cpp$/{on=1; next} on && /^```$/{exit} on' "$work/install-section.md" >"$work/probe-scan.cpp"
[ -s "$work/probe-scan.cpp" ] || fail "the README's section Install has no C++ example"
build_command=$(grep -m1 -E '^c\+\+ .*pkg-config --cflags --libs buslink' "$work/install-section.md") ||
  fail "the README's section Install has no build command with pkg-config"
(
  cd "$work"
  export PKG_CONFIG_SYSROOT_DIR=$stage PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig
  eval "$build_command"
) >"$work/compile.log" 2>&1 || fail "the example does not build ($build_command): $(cat "$work/compile.log")"

# A bus of two probes on a pseudo-terminal as com57, scanned by the example.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$root/$bindir/kavra-probesim" --probes 30000,45000 --fw 2.060608 --com 57 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 300); do  # up to 30 s on a loaded machine
  [ "$(wc -l <"$work/sim.out")" -ge 2 ] && break
  sleep 0.1
done
grep -qx com57 "$work/sim.out" || fail "kavra-probesim did not make com57: $(cat "$work/sim.out" "$work/sim.err")"
listing=$(cd "$work" && LD_LIBRARY_PATH=$root/$libdir timeout 120 ./probe-scan com57 30000 45000 2>&1) ||
  fail "the example's scan failed: $listing"
expected=$'30000\tNELO-P3\tfirmware 2.060608\n45000\tNELO-P3\tfirmware 2.060608'
[ "$listing" = "$expected" ] || fail "the example printed:
$listing
expected:
$expected"
echo "staged installation works; the README's example built with pkg-config and found: ${listing//$'\n'/; }"
