#!/usr/bin/env bash
# Builds the Debian packages (tools/package.sh) and checks them: lintian (no
# error), the desktop entry (desktop-file-validate), the AppStream metainfo
# (appstreamcli validate), the manual pages (man --warnings, no warning), and an
# installation on a clean Debian 12 root made by mmdebstrap from the configured
# Debian mirror, where kavractl and kavratool must run.
# Usage: tools/check-packages.sh [build-folder]   (needs root for mmdebstrap)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-pkg}

stage() {
  echo "== $1"
  stage_start=$SECONDS
}
stage_done() { echo "   ($((SECONDS - stage_start)) s)"; }

stage "packages"
tools/package.sh "$build"
packages=$(cd "$build/packages" && pwd)
for deb in "$packages"/*.deb; do
  echo "-- $(basename "$deb")"
  dpkg-deb -c "$deb"
done
stage_done

stage "lintian"
lintian --fail-on error "$packages"/*.deb
echo "lintian: no error"
stage_done

stage "desktop entry and AppStream metainfo"
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
for deb in "$packages"/*.deb; do dpkg-deb -x "$deb" "$contents"; done
desktop-file-validate "$contents"/usr/share/applications/*.desktop
echo "desktop-file-validate: no error"
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
stage_done

stage "manual pages"
warnings=0
for page in "$contents"/usr/share/man/man1/*.1.gz; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$out" ]; then
    echo "$(basename "$page"): $out"
    warnings=1
  else
    echo "$(basename "$page"): no warning"
  fi
done
[ "$warnings" -eq 0 ]
stage_done

stage "installation on a clean Debian 12 root"
includes=()
for deb in "$packages"/kavratool_*.deb "$packages"/kavra-tools_*.deb "$packages"/libbuslink0_*.deb; do
  includes+=("--include=$deb")
done
mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
# In the root: the programs answer, kavractl scans a simulated bus, and the
# menu entry, icon, manual pages and completion are where the desktop, man and
# bash look for them.
# (The file-mirror-automount hook makes the packages' folder visible to the
# chrooted dpkg.)
mmdebstrap --variant=apt "${includes[@]}" --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
  --customize-hook='chroot "$1" sh -exc "
    kavractl --version
    kavractl --port sim:30000 scan 30000 30000
    kavratool --version
    kavra-probesim --version
    kavra-line --version
    test -f /usr/share/man/man1/kavra-line.1.gz
    test -f /usr/lib/systemd/system/kavra-line.service
    test -f /usr/share/applications/org.kavratool.KavraTool.desktop
    test -f /usr/share/icons/hicolor/48x48/apps/kavratool.png
    test -f /usr/share/man/man1/kavractl.1.gz
    test -f /usr/share/bash-completion/completions/kavractl
    test -f /usr/share/doc/kavratool/README.Debian
    dpkg-query -W kavratool kavra-tools libbuslink0"' \
  bookworm /dev/null ${mirror:-http://deb.debian.org/debian}
stage_done
