#!/usr/bin/env bash
# The include rule of the house: a folder includes only itself and the folders below it, in the
# order of scripts/layers.txt. Reads every file under core/ and src/ whatever its name (any file
# can be included) that git tracks or would track (new files too; every file outside a git
# checkout), but the build's own (CMakeLists.txt, *.cmake); takes its include directives as the
# compiler reads them (scripts/include_lines.awk), resolves each include as the compiler does
# (beside the includer first, then from the top of the tree), and prints each one that points up
# or that it cannot rank: test code, a file outside the tree, a folder the list does not name, a
# quoted include of anything else, an include it cannot read. Angle-bracket includes outside
# core/, src/ and tests/ (past a leading "./") are the system's and other libraries'. Exits 1 on
# any of these, and when it has no file to read. The build runs it before anything compiles
# (cmake/layers.cmake); what the compiles then open is checked again
# (scripts/check_opened_headers.sh).
set -euo pipefail
set -f
cd "$(dirname "$0")/.."

declare -A rank_of
rank=0
while read -r layer folders; do
  case "$layer" in '' | '#'*) continue ;; esac
  for folder in $folders; do
    rank_of[$folder]=$rank
    rank=$((rank + 1))
  done
done <scripts/layers.txt
if [ "$rank" -eq 0 ]; then
  echo "layers: scripts/layers.txt names no folder"
  exit 1
fi

# Sets `normal` to the path with "." and ".." taken out; a path that leaves the tree keeps its
# leading "..".
normalize() {
  local IFS=/ part
  local -a out=()
  for part in $1; do
    case "$part" in
      '' | .) ;;
      ..)
        if [ "${#out[@]}" -gt 0 ] && [ "${out[-1]}" != .. ]; then
          unset 'out[-1]'
        else
          out+=(..)
        fi
        ;;
      *) out+=("$part") ;;
    esac
  done
  normal="${out[*]}"
}

# The files, each with its folder's rank, their names as they are (separated by NULs, so that
# any byte may be in one). Outside a git checkout (a source archive), every file. The build's
# own files (CMakeLists.txt, *.cmake) are CMake's, never included.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' -t listed < <(git ls-files -z --cached --others --exclude-standard -- core src)
else
  mapfile -d '' -t listed < <(find core src -type f -print0 2>/dev/null | LC_ALL=C sort -z)
fi
bad=0
files=()
for file in "${listed[@]}"; do
  [ -f "$file" ] || continue
  case "${file##*/}" in CMakeLists.txt | *.cmake) continue ;; esac
  if [ -z "${rank_of[${file%/*}]:-}" ]; then
    echo "layers: $file is in a folder the layer list does not name"
    bad=1
    continue
  fi
  files+=("$file")
done
if [ "${#files[@]}" -eq 0 ]; then
  echo "layers: no file under core/ or src/ to read"
  exit 1
fi

# Every include: the number of its file among those given to awk (1 the first), a tab, what
# follows "#include".
read_includes=0
while IFS=$'\t' read -r at what; do
  file=${files[at - 1]}
  read_includes=$((read_includes + 1))
  dir=${file%/*}
  own=${rank_of[$dir]}
  if [[ "$what" =~ ^\"([^\"]+)\" ]]; then
    included=${BASH_REMATCH[1]}
    if [ -f "$dir/$included" ]; then normalize "$dir/$included"; else normalize "$included"; fi
  elif [[ "$what" =~ ^\<([^\>]+)\> ]]; then
    included=${BASH_REMATCH[1]}
    # Found from the top of the tree, also behind a leading "./" ("./core/x.hpp").
    from_top=$included
    while [[ "$from_top" =~ ^\./+(.*)$ ]]; do from_top=${BASH_REMATCH[1]}; done
    [[ "$from_top" =~ ^(core|src|tests)/ ]] || continue
    normalize "$from_top"
  else
    echo "layers: $file has an include it cannot read: $what"
    bad=1
    continue
  fi
  folder=.
  [[ "$normal" == */* ]] && folder=${normal%/*}
  theirs=${rank_of[$folder]:-}
  if [[ "$normal" == .. || "$normal" == ../* ]]; then
    echo "layers: $file includes $included, from outside the tree"
    bad=1
  elif [[ "$normal" == tests/* ]]; then
    echo "layers: $file includes $included, from the tests"
    bad=1
  elif [ -z "$theirs" ]; then
    echo "layers: $file includes $included, from a folder the layer list does not name"
    bad=1
  elif [ "$theirs" -gt "$own" ]; then
    echo "layers: $file includes $included, from a folder above its own"
    bad=1
  fi
done < <(LC_ALL=C awk -f scripts/include_lines.awk "${files[@]}")

if [ "$bad" -ne 0 ]; then exit 1; fi
echo "layers: $read_includes includes in ${#files[@]} files, every one points down"
