#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# apt-get update runs only when a package is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format ccache mold
  # libraries
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  qt6-image-formats-plugins libgl-dev
  libsecret-1-dev libglib2.0-dev libcurl4-openssl-dev libsodium-dev libssl-dev
  nlohmann-json3-dev libfmt-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools openssl minisign
  # a system tray on the test display, its windows looked at, and the clipboard read
  trayer x11-utils xclip
  # the threads of a program that never showed its page, printed by the page tests
  gdb
  # the desktop opener (web addresses and folders)
  xdg-utils
  # page tests (puppeteer-core drives it headless)
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from another source; only install Debian's when none is there.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ "${#missing[@]}" -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "deps: all packages present"
fi
