#!/usr/bin/env bash
# The include rule on what the compiler opened: each object's list of the files its compile opened
# (the -MD dependency list; with Ninja, its deps log) is checked against the layer of its source,
# so that an include that reaches a higher layer fails however it was written and whichever file
# holds it. Every opened file under core/ or src/ must be in the source's folder or a folder
# before it in scripts/layers.txt; one of the tests, of a folder the list does not name, or one it
# cannot place fails too. Files outside the tree (the system's) and the build's own (generated)
# are left alone; a source the build made ranks as the last folder of its target.
#
#   check_opened_headers.sh <source dir> <build dir> <ninja, or - for the .d files> \
#     <the target's folders, comma-separated> <object>...
#
# Prints one line per fault and exits 1; prints nothing when every object is in order. The build
# runs it on each layer's target after its objects compile and before they are linked
# (cmake/layers.cmake).
set -euo pipefail
source_dir=$(realpath -e "$1")
build_dir=$2
ninja=$3
folders=$4
shift 4
build_real=$(realpath -e "$build_dir")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The records, one line each: "O<tab>object<tab>base", then "D<tab>path" for each file its compile
# opened, its source among them; "M<tab>object" for an object without a record. A relative path
# is relative to the base.
records=$work/records
if [ "$ninja" != - ]; then
  # Ninja keeps the lists in its deps log; the running build appends to it, so the tool reads a
  # copy (the tool repairs a log whose last record is half written, and must never touch the
  # build's own).
  cp "$build_dir/.ninja_deps" "$work/.ninja_deps"
  : >"$work/build.ninja"
  relative=()
  for object in "$@"; do relative+=("${object#"$build_dir"/}"); done
  if ! "$ninja" -C "$work" -n -t deps "${relative[@]}" >"$work/deps" 2>"$work/err"; then
    echo "layers: ninja could not list the files the compiles opened:"
    cat "$work/err"
    exit 1
  fi
  awk -v base="$build_real" '
    / deps not found$/ { sub(/: deps not found$/, ""); print "M\t" $0; next }
    /: #deps [0-9]+, deps mtime / {
      sub(/: #deps [0-9]+, deps mtime .*$/, "")
      print "O\t" $0 "\t" base
      next
    }
    /^    / { print "D\t" substr($0, 5) }' "$work/deps" >"$records"
else
  # Other generators leave the compiler's own list beside the object; its compile ran in the
  # folder that holds the object's CMakeFiles.
  for object in "$@"; do
    if [ ! -f "$object.d" ]; then
      printf 'M\t%s\n' "$object"
      continue
    fi
    printf 'O\t%s\t%s\n' "$object" "${object%%/CMakeFiles/*}"
    awk '{ line = line $0 "\n" } END {
      gsub(/\\\n/, " ", line); gsub(/\\ /, "\001", line)
      sub(/^[^:]*:([ \t\n]|$)/, "", line)
      n = split(line, parts, /[ \t\n]+/)
      for (i = 1; i <= n; i++) {
        if (parts[i] == "") continue
        gsub(/\001/, " ", parts[i])
        print "D\t" parts[i]
      }
    }' "$object.d"
  done >"$records"
fi

# Where each opened file is: a path into an include tree of the build (layer_includes/<target>/,
# links to the source's folders under their own names) is the same path under the source, taken
# lexically, since Ninja takes "x/../y" out of its records without following links; every path
# is then resolved through its links.
awk -F'\t' -v src="$source_dir" '
  $1 == "O" { base = $3; next }
  $1 == "D" {
    path = $2
    if (substr(path, 1, 1) != "/") path = base "/" path
    if (match(path, /\/layer_includes\/[^\/]+\//)) path = src "/" substr(path, RSTART + RLENGTH)
    print path
  }' "$records" >"$work/paths"
xargs -r -d '\n' realpath -m -- <"$work/paths" >"$work/real"

awk -F'\t' -v src="$source_dir/" -v bin="$build_real/" -v folders="$folders" \
  -v real_file="$work/real" '
  FILENAME != real_file && FNR == NR {
    if ($0 ~ /^[ \t]*(#|$)/) next
    n = split($0, words, /[ \t]+/)
    for (i = 2; i <= n; i++) if (words[i] != "") rank[words[i]] = ranks++
    next
  }
  FILENAME == real_file { real[++reals] = $0; next }
  !placed { place_target() }
  # The rank of each folder of the target; a source the build made ranks as the last.
  function place_target(   n, i, names) {
    placed = 1
    top = -1
    n = split(folders, names, ",")
    for (i = 1; i <= n; i++) {
      if (!(names[i] in rank)) { print "layers: " names[i] " is in no layer"; bad = 1; continue }
      mine[names[i]] = 1
      if (rank[names[i]] > top) top = rank[names[i]]
    }
  }
  function there(path,   line, found) {
    found = (getline line < path) >= 0
    close(path)
    return found
  }
  function fault(opened, why) {
    print "layers: compiling " source " opened " opened ", " why
    bad = 1
  }
  function folder_of(rel) { return rel ~ /\// ? substr(rel, 1, match(rel, /\/[^\/]*$/) - 1) : "." }
  function inside(path, dir) { return substr(path, 1, length(dir)) == dir }
  function shown(path) {
    if (inside(path, bin)) return substr(path, length(bin) + 1)
    if (inside(path, src)) return substr(path, length(src) + 1)
    return path
  }
  # The source is the opened file named as the object is, less its ".o" (the list need not start
  # with it: clang puts a sanitizer list first).
  function check_object(   name, i, path, rel, folder) {
    if (opened_count == 0) return
    name = object
    sub(/^.*\//, "", name)
    sub(/\.o(bj)?$/, "", name)
    source = object
    own = top
    for (i = 1; i <= opened_count; i++) {
      path = opened[i]
      if (substr(path, length(path) - length(name)) == "/" name) {
        source = shown(path)
        if (!inside(path, bin) && inside(path, src) && (folder_of(source) in mine))
          own = rank[folder_of(source)]
        break
      }
    }
    for (i = 1; i <= opened_count; i++) {
      path = opened[i]
      if (inside(path, bin)) {
        if (!there(path)) fault(shown(path), "which it cannot place")
        continue
      }
      if (!inside(path, src)) continue
      rel = shown(path)
      folder = folder_of(rel)
      if (rel ~ /^tests\//) fault(rel, "from the tests")
      else if (!(folder in rank)) fault(rel, "from a folder the layer list does not name")
      else if (rank[folder] > own) fault(rel, "from a folder above its own")
    }
    opened_count = 0
  }
  $1 == "M" {
    check_object()
    print "layers: no record of the files that compiling " $2 " opened"
    bad = 1
    next
  }
  $1 == "O" { check_object(); object = $2; next }
  $1 == "D" { opened[++opened_count] = real[++at] }
  END {
    if (!placed) place_target()
    check_object()
    exit bad
  }
' "$source_dir/scripts/layers.txt" "$work/real" "$records"
