# The include directives of C++ files, as the compiler reads them: for each one, the number of its
# file among the files given (1 the first, so that any name is safe), a tab, and what follows the
# directive's name. A byte-order mark, line ends of a new line, a carriage return or both, lines
# joined by a backslash at their end, comments (before the directive, between its parts, across
# lines, also one that runs from a directive's line into the next), form feeds and vertical tabs
# as blanks, and the spellings "#include", "%:include", "#include_next" and "#import" are all taken
# as the compiler takes them; strings, characters and raw strings are skipped whole, so that
# nothing inside them starts a comment. Used by scripts/check_layers.sh; run it with LC_ALL=C
# (bytes, not characters).

# The code of one line, comments taken out (each replaced by a space). A block comment or a raw
# string may run on into the next lines: `in_comment` and `raw_end` carry that across.
function code_of(s,   out, n, i, j, k, c, pair) {
  out = ""
  n = length(s)
  i = 1
  while (i <= n) {
    if (raw_end != "") {
      j = index(substr(s, i), raw_end)
      if (j == 0) return out substr(s, i)
      out = out substr(s, i, j - 1 + length(raw_end))
      i += j - 1 + length(raw_end)
      raw_end = ""
      continue
    }
    if (in_comment) {
      j = index(substr(s, i), "*/")
      if (j == 0) return out
      i += j + 1
      in_comment = 0
      out = out " "
      continue
    }
    c = substr(s, i, 1)
    pair = substr(s, i, 2)
    if (pair == "/*") {
      in_comment = 1
      i += 2
    } else if (pair == "//") {
      return out
    } else if (c == "\"" && raw_prefix(s, i)) {
      k = index(substr(s, i + 1), "(")
      if (k == 0) return out substr(s, i)
      raw_end = ")" substr(s, i + 1, k - 1) "\""
      out = out substr(s, i, k + 1)
      i += k + 1
    } else if (c == "\"" || (c == "'" && substr(s, i - 1, 1) !~ /[0-9A-Fa-f]/)) {
      # A string or a character, to its closing quote (a quote after a digit separates digits).
      for (j = i + 1; j <= n; j++) {
        if (substr(s, j, 1) == "\\") j++
        else if (substr(s, j, 1) == c) break
      }
      out = out substr(s, i, j - i + 1)
      i = j + 1
    } else {
      out = out c
      i++
    }
  }
  return out
}

# Whether the quote at i opens a raw string: R", u8R", uR", UR" or LR", not part of a longer name.
function raw_prefix(s, i,   before) {
  if (substr(s, i - 1, 1) != "R") return 0
  before = substr(s, 1, i - 2)
  sub(/(u8|u|U|L)$/, "", before)
  return before !~ /[A-Za-z0-9_]$/
}

BEGIN {
  directive = "^[ \t\f\v]*(#|%:)[ \t\f\v]*(include_next|include|import)[ \t\f\v]*"
  for (i = 1; i < ARGC; i++) number[ARGV[i]] = i
}

FNR == 1 {
  in_comment = 0
  raw_end = ""
  held = ""
  open_line = 0
  sub(/^\357\273\277/, "")
}

# A carriage return ends a line, alone or before a new line.
{
  text = $0
  sub(/\r$/, "", text)
  n = split(text, pieces, "\r")
  if (n == 0) take_line("")
  for (p = 1; p <= n; p++) take_line(pieces[p])
}

# One line of the file. A backslash at its end (blanks after it too, as the compiler allows) joins
# the next. A block comment that runs past its end holds the line open to the comment's end, so
# that a directive goes on after it (`#include /*` on one line, `*/ "x.hpp"` on the next). A line
# that begins inside a raw string is no directive; one that begins inside a comment is one when
# its code after the comment is, and one that begins after code is none.
function take_line(s,   line) {
  if (s ~ /\\[ \t\f\v]*$/) {
    sub(/\\[ \t\f\v]*$/, "", s)
    held = held s
    return
  }
  line = held s
  held = ""
  if (!open_line) {
    begins_raw = raw_end != ""
    code = ""
  }
  if (!in_comment && raw_end == "" && line !~ /["'\/]/) code = code line
  else code = code code_of(line)
  open_line = in_comment
  if (!open_line && !begins_raw && match(code, directive))
    print number[FILENAME] "\t" substr(code, RSTART + RLENGTH)
}
