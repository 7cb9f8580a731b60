#!/usr/bin/env bash
# Builds the desktop program and runs it, with the stand-in companion programs beside it
# when the real ones are absent.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

if [ ! -x build/tessari-desktop ]; then
  echo "tessari-desktop is not built yet: this checkout holds the core library and its tests only."
  exit 0
fi
exec build/tessari-desktop "$@"
