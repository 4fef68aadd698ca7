#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Needs root (or sudo) only when something is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl1-mesa-dev
  qt6-charts-dev libqt6opengl6-dev libqcustomplot-dev libqcustomplot2.1-qt6 zlib1g-dev
  xvfb xauth xdotool x11-apps imagemagick libxcb1-dev fonts-dejavu-core
  clang libfuzzer-14-dev
  libpq-dev postgresql libudev-dev
  libtomlplusplus-dev
  libcpp-httplib-dev chromium
)
# tools/install-deps.sh --demo: only what tools/demo.sh needs to build and show
# the program (the Qt build and the X tools of its tour without a display).
# tools/install-deps.sh --package: the program's build and what makes and checks
# the Debian packages. Without an option: the build, the tests and fuzzing.
case "${1:-}" in
  --demo)
    packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl1-mesa-dev libpq-dev libtomlplusplus-dev libudev-dev
      libcpp-httplib-dev xvfb xauth xdotool imagemagick) ;;
  --package)
    packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl1-mesa-dev libpq-dev libtomlplusplus-dev libudev-dev
      libcpp-httplib-dev
      dpkg-dev fakeroot file scdoc librsvg2-bin lintian desktop-file-utils appstream man-db mmdebstrap) ;;
  "") ;;
  *) echo "Usage: tools/install-deps.sh [--demo | --package]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
