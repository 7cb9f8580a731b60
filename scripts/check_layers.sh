#!/usr/bin/env bash
# The include rule of the house: a folder includes only itself and the folders below it.
# Prints every include of a folder above the includer and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first. "core" is the loose files at the top of core/ (result, os_error, build settings).
layers=(
  core core/text core/json core/platform core/config core/logs core/checks core/credentials
  core/server core/state
  core/supervisor core/update core/storage core/accounts core/capture core/ipc
  core/desktop src/host src/window src
)

rank_of() {  # folder -> rank, or nothing
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
}

bad=0
while IFS= read -r file; do
  own=$(rank_of "$(dirname "$file")")
  if [ -z "$own" ]; then
    echo "layers: $file is in a folder the layer list does not name"
    bad=1
    continue
  fi
  while IFS= read -r included; do
    folder=$(dirname "$included")
    theirs=$(rank_of "$folder")
    if [ -z "$theirs" ]; then
      echo "layers: $file includes $included, from a folder the layer list does not name"
      bad=1
    elif [ "$theirs" -gt "$own" ]; then
      echo "layers: $file includes $included, from a folder above its own"
      bad=1
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"((core|src)\/[^"]+)".*/\1/p' "$file")
done < <(git ls-files 'core/*.hpp' 'core/*.cpp' 'src/*.hpp' 'src/*.cpp')

if [ "$bad" -ne 0 ]; then exit 1; fi
echo "layers: every include points down"
