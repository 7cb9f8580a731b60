#!/usr/bin/env bash
# scripts/check_layers.sh on a copy of the tree: it passes on the tree as it is and on an include
# that points down, and fails on each kind of include that points up or that it cannot rank,
# planted in a file that git does not track yet.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/tree
mkdir -p "$copy/scripts"
cp -r "$here/core" "$here/src" "$copy/"
cp "$here/scripts/check_layers.sh" "$here/scripts/include_lines.awk" "$here/scripts/layers.txt" \
  "$copy/scripts/"
printf '/core/state/ignored.hpp\n' >"$copy/.gitignore"
git -C "$copy" init -q
git -C "$copy" add -A

failed=0
out=$work/out

# name, file to plant (none: plant nothing; a file of the tree is put back afterwards), its text,
# "passes" or "fails", the line the check must print. The file's name, its text and the line are
# read by printf %b: \n a new line, \r a carriage return, \t a tab, \\ a backslash, \0ooo a byte.
saved=$work/saved
while IFS='|' read -r name file line outcome expected; do
  [ -n "$name" ] || continue
  file=$(printf '%b' "$file")
  expected=$(printf '%b' "$expected")
  if [ "$file" != none ]; then
    mkdir -p "$(dirname "$copy/$file")"
    if [ -f "$copy/$file" ]; then cp "$copy/$file" "$saved"; else rm -f "$saved"; fi
    printf '%b\n' "$line" >"$copy/$file"
  fi
  bash "$copy/scripts/check_layers.sh" >"$out" 2>&1
  rc=$?
  if [ "$file" != none ]; then
    if [ -f "$saved" ]; then cp "$saved" "$copy/$file"; else rm -f "$copy/$file"; fi
  fi
  if [ "$outcome" = passes ] && [ "$rc" -ne 0 ]; then
    echo "FAIL: $name: the check failed:"
    cat "$out"
    failed=1
  elif [ "$outcome" = fails ] && [ "$rc" -ne 1 ]; then
    echo "FAIL: $name: the check exited $rc, not 1:"
    cat "$out"
    failed=1
  elif ! LC_ALL=C grep -qF -- "$expected" "$out"; then
    echo "FAIL: $name: the check did not print \"$expected\":"
    cat "$out"
    failed=1
  else
    echo "ok: $name"
  fi
done <<'CASES'
the tree as it is|none||passes|, every one points down
down, from the top|core/state/planted.cpp|#include "core/server/activity.hpp"|passes|, every one points down
down, beside the file|core/state/planted.cpp|#include "../server/activity.hpp"|passes|, every one points down
down, from src to core|src/host/planted.cpp|#include <core/desktop/startup.hpp>|passes|, every one points down
the system's|core/state/planted.cpp|#include <sys/types.h>|passes|, every one points down
ignored by git|core/state/ignored.hpp|#include "core/desktop/startup.hpp"|passes|, every one points down
up, from the top|core/state/planted.hpp|#include "core/desktop/startup.hpp"|fails|layers: core/state/planted.hpp includes core/desktop/startup.hpp, from a folder above its own
up, beside the file|core/state/planted.cpp|#include "../desktop/startup.hpp"|fails|layers: core/state/planted.cpp includes ../desktop/startup.hpp, from a folder above its own
up, in angle brackets|core/server/planted.hpp|#  include <core/state/app.hpp>|fails|layers: core/server/planted.hpp includes core/state/app.hpp, from a folder above its own
up, through a dot-dot|core/state/planted.cpp|#include "core/state/../desktop/startup.hpp"|fails|includes core/state/../desktop/startup.hpp, from a folder above its own
up, inside the ground|core/text/planted.hpp|#include "core/json/value.hpp"|fails|layers: core/text/planted.hpp includes core/json/value.hpp, from a folder above its own
up, core to src|core/desktop/planted.cpp|#include "src/host/qt_host.hpp"|fails|includes src/host/qt_host.hpp, from a folder above its own
up, host to window|src/host/planted.cpp|#include "src/window/page_view.hpp"|fails|includes src/window/page_view.hpp, from a folder above its own
the tests|core/json/planted.cpp|#include "tests/support/temp_dir.hpp"|fails|includes tests/support/temp_dir.hpp, from the tests
a folder the list does not name|core/json/planted.cpp|#include "support/temp_dir.hpp"|fails|includes support/temp_dir.hpp, from a folder the layer list does not name
outside the tree|core/planted.cpp|#include "../../outside.hpp"|fails|includes ../../outside.hpp, from outside the tree
a macro|core/json/planted.cpp|#include PLANTED_HEADER|fails|layers: core/json/planted.cpp has an include it cannot read: PLANTED_HEADER
a file in a folder the list does not name|core/elsewhere/planted.cpp|#include "core/result.hpp"|fails|layers: core/elsewhere/planted.cpp is in a folder the layer list does not name
up, after a comment|core/state/planted.cpp|/**/#include "../update/update_texts.hpp"|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, after a comment of many lines|core/state/planted.cpp|/* one\ntwo */ #include "../update/update_texts.hpp"|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, as a digraph|core/state/planted.cpp|%:include "../update/update_texts.hpp"|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, split by a backslash|core/state/planted.cpp|#inc\\\nlude "../update/update_texts.hpp"|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, in an .inl file|core/state/planted.inl|#include "../update/update_texts.hpp"|fails|layers: core/state/planted.inl includes ../update/update_texts.hpp, from a folder above its own
up, in a file of any name|core/state/planted.tcc|#include "../update/update_texts.hpp"|fails|layers: core/state/planted.tcc includes ../update/update_texts.hpp, from a folder above its own
up, after a form feed|core/state/planted.hpp|#\f include "../update/update_texts.hpp"|fails|layers: core/state/planted.hpp includes ../update/update_texts.hpp, from a folder above its own
up, between vertical tabs|core/state/planted.hpp|\v#\vinclude\v"../update/update_texts.hpp"|fails|layers: core/state/planted.hpp includes ../update/update_texts.hpp, from a folder above its own
up, as an import|core/state/planted.cpp|#import "../update/update_texts.hpp"|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, after a byte-order mark|core/state/planted.cpp|\0357\0273\0277#include "../update/update_texts.hpp"|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, after a raw string|core/state/planted.cpp|auto s = R"x(dir/*\n)x";\n#include "../update/update_texts.hpp"|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, in a comment|core/state/planted.cpp|// #include "../update/update_texts.hpp"\n/*\n#include "../update/update_texts.hpp"\n*/|passes|, every one points down
up, in a raw string|core/state/planted.cpp|auto s = R"(\n#include "../update/update_texts.hpp"\n)";|passes|, every one points down
up, between strings|core/state/planted.cpp|auto s = "/*"; auto c = '"';\n#include "../update/update_texts.hpp"\nauto t = "*/";|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, a comment across the directive's lines|core/state/planted.cpp|#include /* the\nupdate's texts */ "../update/update_texts.hpp"|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, a comment across the directive's lines after the #|core/state/planted.cpp|#/*\n*/include "../update/update_texts.hpp"|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
a comment across lines after code|core/state/planted.cpp|int planted; /*\n*/ #include "../update/update_texts.hpp"|passes|, every one points down
up, after carriage returns alone|core/state/planted.cpp|// old line ends\r#include "core/result.hpp"\r#include "../update/update_texts.hpp"\r|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, with carriage returns and new lines|core/state/planted.cpp|// line ends\r\n#inc\\\r\nlude "../update/update_texts.hpp"\r|fails|layers: core/state/planted.cpp includes ../update/update_texts.hpp, from a folder above its own
up, in angle brackets from ./|core/state/planted.hpp|#include <./core/desktop/startup.hpp>|fails|layers: core/state/planted.hpp includes ./core/desktop/startup.hpp, from a folder above its own
up, in a header template|core/state/planted.hpp.in|#include "../update/update_texts.hpp"|fails|layers: core/state/planted.hpp.in includes ../update/update_texts.hpp, from a folder above its own
a comment in a build file|core/CMakeLists.txt|# include each layer's folders\nadd_library(planted INTERFACE)|passes|, every one points down
a comment in a build file of a folder|core/state/CMakeLists.txt|# include the state's sources|passes|, every one points down
a comment in a CMake module|src/host/planted.cmake|# include(planted)|passes|, every one points down
up, in a file whose name git quotes|core/state/plantéd.hpp|#include "../update/update_texts.hpp"|fails|layers: core/state/plantéd.hpp includes ../update/update_texts.hpp, from a folder above its own
up, in a file whose name has a space and a tab|core/state/planted file\t.hpp|#include "../update/update_texts.hpp"|fails|layers: core/state/planted file\t.hpp includes ../update/update_texts.hpp, from a folder above its own
up, in a file whose name has a new line and a byte that is no character|core/state/plan\nted\0377.hpp|#include "../update/update_texts.hpp"|fails|ted\0377.hpp includes ../update/update_texts.hpp, from a folder above its own
CASES

# Outside a git checkout every file is read, whatever bytes its name holds.
mv "$copy/.git" "$work/git"
odd=$(printf 'core/state/plan\nted\tfile\0377.hpp')
printf '#include "../update/update_texts.hpp"\n' >"$copy/$odd"
bash "$copy/scripts/check_layers.sh" >"$out" 2>&1
rc=$?
rm -f "$copy/$odd"
mv "$work/git" "$copy/.git"
expected=$(printf 'ted\tfile\0377.hpp includes ../update/update_texts.hpp, from a folder above its own')
if [ "$rc" -ne 1 ] || ! LC_ALL=C grep -qF -- "$expected" "$out"; then
  echo "FAIL: outside git, an odd name: the check exited $rc:"
  cat "$out"
  failed=1
else
  echo "ok: outside git, an odd name"
fi

# Nothing to read is a failure, not a pass.
empty=$work/empty
mkdir -p "$empty/scripts"
cp "$copy/scripts/check_layers.sh" "$copy/scripts/layers.txt" "$empty/scripts/"
git -C "$empty" init -q
bash "$empty/scripts/check_layers.sh" >"$out" 2>&1
rc=$?
if [ "$rc" -ne 1 ] || ! grep -qF "layers: no file under core/ or src/ to read" "$out"; then
  echo "FAIL: nothing to read: the check exited $rc:"
  cat "$out"
  failed=1
else
  echo "ok: nothing to read"
fi

exit "$failed"
