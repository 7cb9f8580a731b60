#!/usr/bin/env bash
# Builds the desktop program (the owner's, without any test hook) and runs it from an install
# folder (build/install) that holds the program, its window module and its companion programs:
# the real ones from $TESSARI_COMPANIONS when that folder has them, the stand-ins otherwise.
# Without a display it runs on a private Xvfb display with a private keyring (a demo on a bare
# machine). Arguments are passed on (e.g. --quit).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset default >/dev/null
# The owner's program, its window module and the stand-ins only: the tests (and the tests' build
# of the program, which alone has their hooks) are for scripts/test.sh to build.
cmake --build --preset default -j "$(nproc)" --target tessari-desktop tessari_window standins

install=build/install
mkdir -p "$install"
cp -f build/tessari-desktop build/tessari-window.so "$install/"
for name in tessari-server.exe tessari-pass-edge.exe cloudflared.exe ffmpeg.exe ffprobe.exe; do
  if [ -n "${TESSARI_COMPANIONS:-}" ] && [ -f "$TESSARI_COMPANIONS/$name" ]; then
    cp -f "$TESSARI_COMPANIONS/$name" "$install/$name"
  else
    cp -f "build/standins/$name" "$install/$name"
    echo "run: using the stand-in $name"
  fi
done

# The web engine's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; running on a private Xvfb display with a private keyring"
  exec tests/host/with_display.sh "$install/tessari-desktop" "$@"
fi
exec "$install/tessari-desktop" "$@"
