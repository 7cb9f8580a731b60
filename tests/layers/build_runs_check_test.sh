#!/usr/bin/env bash
# The build holds the include rule, in a copy of the tree outside any git checkout (as a source
# archive is built), configured with Ninja and without the tests and the benchmarks:
# - with an include beside the file that points up ("../desktop/startup.hpp" in core/state), the
#   include check stops the build before anything compiles;
# - the copy as it is (with planted files that point down) builds core/state and the window module;
# - an upward include that only the include check can see (in a file of core/state that only a
#   higher layer includes: one of any name, one spelled with a form feed, with a comment across the
#   directive's lines, after carriage returns alone, or as <./core/…>) stops the build there, and a
#   comment in core/CMakeLists.txt that reads like a directive does not;
# - with the include check out of the way, each spelling of an include that reaches a layer above,
#   planted in core/state or src/window (or a folder after its own, in the ground), fails the build
#   on the check of the files the compiler opened, naming the source and the header; an include
#   the window's include tree does not hold does not compile;
# - configured with Ninja Multi-Config, the ground builds as it is, and an include inside it that
#   points up fails it on the check of the files the compiler opened.
# The copy is configured like the build that runs the test (its build type, flags and compilers),
# in a build folder of the same name, so that the compiler cache has what it compiles.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cmake=$1
build_dir=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/tree
build=$copy/$(basename "$build_dir")
mkdir -p "$copy/tests" "$copy/tools"
cp -r "$here/core" "$here/src" "$here/ui" "$here/cmake" "$here/scripts" "$here/CMakeLists.txt" \
  "$copy/"
cp -r "$here/tools/standins" "$here/tools/icons" "$copy/tools/"
cp "$here/tests/time_limits.cmake" "$copy/tests/"
log=$work/log
failed=0
export CCACHE_BASEDIR=$copy CCACHE_NOHASHDIR=true

cached() {  # name: its value in the running build's cache
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
type=$(cached CMAKE_BUILD_TYPE)
settings=()
for name in CMAKE_BUILD_TYPE CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_C_FLAGS CMAKE_CXX_FLAGS \
  "CMAKE_C_FLAGS_${type^^}" "CMAKE_CXX_FLAGS_${type^^}" TESSARI_WERROR TESSARI_SANITIZE; do
  settings+=("-D$name=$(cached "$name")")
done

# Planted files that point down, there from the start so that the cases below only change them.
down_cpp='#include "core/state/planted.hpp"'
down_hpp='#include "../server/activity.hpp"'
down_window='#include "../host/window_part.hpp"'
down_ground='#include "core/result.hpp"'
printf '%s\n' "$down_cpp" >"$copy/core/state/planted.cpp"
printf '%s\n' "$down_hpp" >"$copy/core/state/planted.hpp"
printf '%s\n' "$down_hpp" >"$copy/core/state/planted.inl"
printf '%s\n' "$down_window" >"$copy/src/window/planted.cpp"
printf '%s\n' "$down_ground" >"$copy/core/text/planted.cpp"
printf '%s\n' "$down_hpp" >"$copy/core/state/planted.tcc"
printf '%s\n' "$down_hpp" >"$copy/core/state/planted_ff.hpp"
printf '%s\n' "$down_cpp" >"$copy/core/desktop/planted.cpp"
# A comment of a build file that reads like a directive is CMake's, not the include check's (at
# its top, before any "/*" of a glob, which reading it as C++ would take for a comment).
cmake_lists=$copy/core/CMakeLists.txt
printf '# include each layer'"'"'s folders\n%s\n' "$(cat "$cmake_lists")" >"$cmake_lists"

if ! "$cmake" -S "$copy" -B "$build" -G Ninja "${settings[@]}" -DTESSARI_TESTS=OFF \
  -DTESSARI_BENCH=OFF >"$log" 2>&1; then
  echo "FAIL: the copy did not configure:"
  tail -n 30 "$log"
  exit 1
fi

# The include check first: on a plain include beside the file, nothing compiles.
printf '#include "../desktop/startup.hpp"\n' >"$copy/core/state/planted.cpp"
"$cmake" --build "$build" --target tessari_core_ground >"$log" 2>&1
rc=$?
expected="layers: core/state/planted.cpp includes ../desktop/startup.hpp, from a folder above its own"
if [ "$rc" -eq 0 ]; then
  echo "FAIL: the lowest library built with an include that points up"
  failed=1
elif ! grep -qF "$expected" "$log"; then
  echo "FAIL: the build failed, but not on the include check:"
  tail -n 30 "$log"
  failed=1
elif grep -qE '\.(cpp|cc)\.o\b' "$log"; then
  echo "FAIL: code compiled before the include check failed:"
  grep -E '\.(cpp|cc)\.o\b' "$log" | head -n 5
  failed=1
else
  echo "ok: the include check stops the build: $expected"
fi
printf '%s\n' "$down_cpp" >"$copy/core/state/planted.cpp"

# The copy as it is builds, both checks passing.
targets=(tessari_core_state tessari_window)
if "$cmake" --build "$build" --target "${targets[@]}" >"$log" 2>&1; then
  echo "ok: the copy builds ${targets[*]}"
else
  echo "FAIL: the copy did not build ${targets[*]}:"
  tail -n 30 "$log"
  exit 1
fi

# Reads cases from its input, one a line: a name, the target to build, then up to two files to
# plant and their texts (printf %b: \n a new line, \\ a backslash, \f a form feed, \0ooo a byte), the
# line the build must print. Builds each in the build folder $1 (the build tool's options follow)
# and expects it to fail with that line. Each file is put back afterwards (or removed, when it was
# not there).
up='"../update/update_texts.hpp"'
opened="layers: compiling core/state/planted.cpp opened core/update/update_texts.hpp,"
opened+=" from a folder above its own"
above="includes ../update/update_texts.hpp, from a folder above its own"
planted_builds_fail() {
  local name target file text file2 text2 expected planted each saved rc
  while IFS='|' read -r name target file text file2 text2 expected; do
    [ -n "$name" ] || continue
    planted=("$file")
    [ -n "$file2" ] && planted+=("$file2")
    for each in "${planted[@]}"; do
      saved=$work/saved.${each//\//_}
      if [ -f "$copy/$each" ]; then cp "$copy/$each" "$saved"; else rm -f "$saved"; fi
    done
    printf '%b\n' "$text" >"$copy/$file"
    [ -n "$file2" ] && printf '%b\n' "$text2" >"$copy/$file2"
    "$cmake" --build "$1" "${@:2}" --target "$target" >"$log" 2>&1
    rc=$?
    for each in "${planted[@]}"; do
      saved=$work/saved.${each//\//_}
      if [ -f "$saved" ]; then cp "$saved" "$copy/$each"; else rm -f "$copy/$each"; fi
    done
    expected=${expected//@opened@/$opened}
    if [ "$rc" -eq 0 ]; then
      echo "FAIL: $name: $target built"
      failed=1
    elif ! grep -qF -- "$expected" "$log"; then
      echo "FAIL: $name: $target failed, but without \"$expected\":"
      tail -n 30 "$log"
      failed=1
    else
      echo "ok: $name: $expected"
    fi
  done
}

# An upward include in a file of core/state that only a higher layer includes: the files the
# compiles open are in order there (core/desktop may include both), so only the include check sees
# it, whatever the file's name, whatever blanks and comments the directive holds, whatever its
# line ends.
planted_builds_fail "$build" <<CASES
in a file of any name|tessari_core_desktop|core/state/planted.tcc|#include $up|core/desktop/planted.cpp|#include "core/state/planted.tcc"|layers: core/state/planted.tcc $above
after a form feed|tessari_core_desktop|core/state/planted_ff.hpp|#\\f include $up|core/desktop/planted.cpp|#include "core/state/planted_ff.hpp"|layers: core/state/planted_ff.hpp $above
a comment across the directive's lines|tessari_core_desktop|core/state/planted_ff.hpp|#include /*\\n*/ $up|core/desktop/planted.cpp|#include "core/state/planted_ff.hpp"|layers: core/state/planted_ff.hpp $above
after carriage returns alone|tessari_core_desktop|core/state/planted_ff.hpp|// old line ends\\r#include $up\\r|core/desktop/planted.cpp|#include "core/state/planted_ff.hpp"|layers: core/state/planted_ff.hpp $above
in angle brackets from ./|tessari_core_desktop|core/state/planted_ff.hpp|#include <./core/update/update_texts.hpp>|core/desktop/planted.cpp|#include "core/state/planted_ff.hpp"|layers: core/state/planted_ff.hpp includes ./core/update/update_texts.hpp, from a folder above its own
CASES

# From here on the build's check of the opened files stands alone. The import is in a header that
# calls itself the system's: a build whose warnings are errors refuses the extension elsewhere.
printf 'exit 0\n' >"$copy/scripts/check_layers.sh"
planted_builds_fail "$build" <<CASES
after a comment|tessari_core_state|core/state/planted.cpp|/**/#include $up|||@opened@
as a digraph|tessari_core_state|core/state/planted.cpp|%:include $up|||@opened@
split by a backslash|tessari_core_state|core/state/planted.cpp|#inc\\\\\\nlude $up|||@opened@
in a neighbouring .inl|tessari_core_state|core/state/planted.cpp|#include "planted.inl"|core/state/planted.inl|#include $up|@opened@
as an import|tessari_core_state|core/state/planted.cpp|#include "planted.inl"|core/state/planted.inl|#pragma GCC system_header\\n#import $up|@opened@
after a byte-order mark|tessari_core_state|core/state/planted.cpp|\\0357\\0273\\0277#include $up|||@opened@
from a macro|tessari_core_state|core/state/planted.cpp|#define PLANTED $up\\n#include PLANTED|||@opened@
in a header found through the include tree|tessari_core_state|core/state/planted.hpp|#include $up|||@opened@
inside the ground|tessari_core_ground|core/text/planted.cpp|/**/#include "../json/value.hpp"|||layers: compiling core/text/planted.cpp opened core/json/value.hpp, from a folder above its own
from the window part to the program|tessari_window|src/window/planted.cpp|#include "../program.hpp"|||layers: compiling src/window/planted.cpp opened src/program.hpp, from a folder above its own
from the window module to the program|tessari_window|src/window/module_entry.cpp|#include "../program.hpp"|||layers: compiling src/window/module_entry.cpp opened src/program.hpp, from a folder above its own
from the window part to the tests|tessari_window|src/window/planted.cpp|#include "../../tests/planted.hpp"|tests/planted.hpp||layers: compiling src/window/planted.cpp opened tests/planted.hpp, from the tests
the window's include tree|tessari_window|src/window/planted.cpp|#include "src/program.hpp"|||src/program.hpp: No such file or directory
CASES

# Ninja Multi-Config keeps its deps log as Ninja does. The check does not depend on the compiler's
# flags: the ground is built unoptimised, without debugging information, to build it quickly.
multi=$copy/build-multi
if ! "$cmake" -S "$copy" -B "$multi" -G "Ninja Multi-Config" -DCMAKE_CONFIGURATION_TYPES=Debug \
  -DCMAKE_C_COMPILER="$(cached CMAKE_C_COMPILER)" -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" \
  -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DTESSARI_TESTS=OFF -DTESSARI_BENCH=OFF \
  >"$log" 2>&1; then
  echo "FAIL: the copy did not configure with Ninja Multi-Config:"
  tail -n 30 "$log"
  exit 1
fi
if "$cmake" --build "$multi" --config Debug --target tessari_core_ground >"$log" 2>&1; then
  echo "ok: with Ninja Multi-Config the copy builds tessari_core_ground"
else
  echo "FAIL: with Ninja Multi-Config the copy did not build tessari_core_ground:"
  tail -n 30 "$log"
  failed=1
fi
planted_builds_fail "$multi" --config Debug <<CASES
with Ninja Multi-Config, inside the ground|tessari_core_ground|core/text/planted.cpp|/**/#include "../json/value.hpp"|||layers: compiling core/text/planted.cpp opened core/json/value.hpp, from a folder above its own
CASES
exit "$failed"
