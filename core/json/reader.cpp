// Recursive-descent JSON reader with positioned refusals.
#include "core/json/reader.hpp"

#include <charconv>
#include <cstdlib>

#include "core/json/writer.hpp"
#include "core/text/secret.hpp"
#include "core/text/unicode.hpp"

namespace tessari::json {

namespace {

// Only the four JSON whitespace bytes count; a form feed or vertical tab reaches peek and is
// refused as `expected value`.
bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Maps one hex digit to 0–15, e.g. 'B' to 11, and any other byte to -1, which hex4 turns into an
// `invalid escape` refusal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Phrases the allowed names by count: none gives `nothing`, one gives it in backticks, two are
// joined with `or`, and three or more become `one of` and a comma-separated list; `out` is used
// only for that last case.
std::string expected_names(std::span<const std::string_view> names) {
  std::string out;
  if (names.empty()) return "nothing";
  if (names.size() == 1) return '`' + std::string(names[0]) + '`';
  if (names.size() == 2) {
    return '`' + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  }
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`";
    out += names[i];
    out += "`";
  }
  return out;
}

Reader::Reader(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

std::string Reader::message_at(std::string_view problem, std::size_t offset) const {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  std::string out(problem);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

// Throws ParseError, so no refusal returns to its caller; every fail_* below ends here.
void Reader::fail_at(std::string_view problem, std::size_t offset) const {
  throw ParseError(message_at(problem, offset));
}

// Reports at pos_; since a column counts the bytes before the offset, this names the last byte
// consumed, such as the mismatched letter parse_literal just stepped past.
void Reader::fail(std::string_view problem) const {
  fail_at(problem, pos_);
}

// Reports at key_end_, the offset just past the last key's closing quote, so field refusals point
// at that quote even when reading has moved on.
void Reader::fail_after_key(std::string_view problem) const {
  fail_at(problem, key_end_);
}

// Adds one so the column names the byte at pos_, which is not yet consumed; at the end of the text
// the offset stays at pos_.
void Reader::fail_peek(std::string_view problem) const {
  fail_at(problem, pos_ < text_.size() ? pos_ + 1 : pos_);
}

void Reader::skip_white() {
  while (pos_ < text_.size() && is_white(text_[pos_])) ++pos_;
}

// Counts open objects and arrays; the count goes back down through leave when another_in closes
// one. Example: with max_depth_ 2, the third `[` of `[[[` is refused.
void Reader::enter() {
  if (++depth_ > max_depth_) fail_peek("recursion limit exceeded");
}

// Skips whitespace and classifies the value by its first byte only, consuming nothing, so `tx`
// still reports True and parse_literal refuses it later. End of text gives Kind::End; any other
// byte is refused.
Kind Reader::peek() {
  skip_white();
  if (pos_ >= text_.size()) return Kind::End;
  switch (text_[pos_]) {
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case '"':
      return Kind::String;
    case 't':
      return Kind::True;
    case 'f':
      return Kind::False;
    case 'n':
      return Kind::Null;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::Number;
      fail_peek("expected value");
  }
}

// Expects pos_ on the first letter, already matched by peek, steps past it and compares the rest
// byte by byte.
void Reader::parse_literal(std::string_view rest) {
  ++pos_;
  for (char c : rest) {
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (text_[pos_++] != c) fail("expected ident");
  }
}

// Scans the JSON number grammar and returns its text unconverted: optional minus, a lone 0 or
// digits not starting with 0, then an optional fraction and an optional exponent, each needing at
// least one digit. `integral` ends false when a fraction or exponent is present, so `1e3` is not
// integral. Expects pos_ on the first byte, as peek leaves it.
std::string_view Reader::scan_number(bool& integral) {
  const std::size_t start = pos_;
  integral = true;
  if (text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size()) fail("EOF while parsing a value");
  // A leading zero stands alone: `0` and `0.5` pass, `012` is refused at the `1`.
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) fail_peek("invalid number");
  } else if (is_digit(text_[pos_])) {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  } else {
    fail_peek("invalid number");
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail_peek("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  // An exponent needs digits: `1e` at the end fails with EOF, `1e+x` as invalid number at the `x`.
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail_peek("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

// Appends the decoded content to `out` without clearing it and leaves pos_ just past the closing
// quote; expects pos_ on the opening quote.
void Reader::parse_string_body(std::string& out) {
  ++pos_;  // the opening quote
  for (;;) {
    // Copy a run of plain bytes at once.
    const std::size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(text_.substr(run, pos_ - run));
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return;
    }
    // Raw bytes below 0x20 must arrive escaped; pos_ moves past the byte first so the refusal's
    // column is that byte's.
    if (c < 0x20) {
      ++pos_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Multi-byte UTF-8 is checked with decode_at and copied unchanged; a bad sequence is stepped
    // over by its reported length before the refusal, so the column lands at its end.
    if (c >= 0x80) {
      const text::Decoded d = text::decode_at(text_, pos_);
      if (!d.valid) {
        pos_ += d.length;
        fail("invalid unicode code point");
      }
      out.append(text_.substr(pos_, d.length));
      pos_ += d.length;
      continue;
    }
    // An escape.
    ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    const char e = text_[pos_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [this]() -> char32_t {
          char32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) fail("EOF while parsing a string");
            const int h = hex_value(text_[pos_++]);
            if (h < 0) fail("invalid escape");
            v = (v << 4) | static_cast<char32_t>(h);
          }
          return v;
        };
        char32_t cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // Both bytes are bounds-checked before reading, so a leading surrogate at the very end
          // is refused rather than read past.
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            fail("lone leading surrogate in hex escape");
          }
          pos_ += 2;
          const char32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, cp);
        break;
      }
      default:
        fail("invalid escape");
    }
  }
}

// Consumes the unexpected value to describe it, strings via append_string and numbers as integer
// or floating point, then refuses at its last byte; objects and arrays are named without being
// read. Example: 42 where a string is wanted gives invalid type: integer `42`, expected and the
// expected name. A malformed found value fails with its own error first.
void Reader::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case Kind::End:
      fail_peek("EOF while parsing a value");
    case Kind::Object:
      found = "map";
      break;
    case Kind::Array:
      found = "sequence";
      break;
    case Kind::String: {
      std::string s;
      parse_string_body(s);
      found = "string ";
      append_string(found, s);
      break;
    }
    case Kind::True:
      parse_literal("rue");
      found = "boolean `true`";
      break;
    case Kind::False:
      parse_literal("alse");
      found = "boolean `false`";
      break;
    case Kind::Null:
      parse_literal("ull");
      found = "null";
      break;
    case Kind::Number: {
      bool integral = false;
      const std::string_view n = scan_number(integral);
      found = std::string(integral ? "integer `" : "floating point `") + std::string(n) + "`";
      break;
    }
  }
  fail("invalid type: " + found + ", expected " + std::string(expected));
}

void Reader::fail_invalid_value(std::string_view found, std::string_view expected) const {
  fail("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

// Wraps read_string_into with a fresh string; read_string_into appends, so earlier contents of its
// `out` are kept.
std::string Reader::read_string(std::string_view expected) {
  std::string out;
  read_string_into(out, expected);
  return out;
}

void Reader::read_string_into(std::string& out, std::string_view expected) {
  if (peek() != Kind::String) fail_invalid_type(expected);
  parse_string_body(out);
}

// Only the literals true and false pass; anything else, including the string "true", is refused as
// an invalid type.
bool Reader::read_bool(std::string_view expected) {
  const Kind k = peek();
  if (k == Kind::True) {
    parse_literal("rue");
    return true;
  }
  if (k == Kind::False) {
    parse_literal("alse");
    return false;
  }
  fail_invalid_type(expected);
}

// Accepts only integer text that is non-negative, fits uint64_t and is at most `max`. Fractions
// and exponents are refused as invalid type, so `1e3` fails; any leading minus, even `-0`, and
// from_chars overflow such as 18446744073709551616 are refused as invalid value.
std::uint64_t Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  if (peek() != Kind::Number) fail_invalid_type(expected);
  bool integral = false;
  const std::string_view n = scan_number(integral);
  if (!integral)
    fail("invalid type: floating point `" + std::string(n) + "`, expected " +
         std::string(expected));
  if (n[0] == '-') fail_invalid_value("integer `" + std::string(n) + "`", expected);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
  if (ec != std::errc() || end != n.data() + n.size() || value > max) {
    fail_invalid_value("integer `" + std::string(n) + "`", expected);
  }
  return value;
}

// from_chars reads the minus itself here, so `-0` passes as 0; text out of int64_t range and
// values outside [min, max] are refused as invalid value.
std::int64_t Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view expected) {
  if (peek() != Kind::Number) fail_invalid_type(expected);
  bool integral = false;
  const std::string_view n = scan_number(integral);
  if (!integral)
    fail("invalid type: floating point `" + std::string(n) + "`, expected " +
         std::string(expected));
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
  if (ec != std::errc() || end != n.data() + n.size() || value < min || value > max) {
    fail_invalid_value("integer `" + std::string(n) + "`", expected);
  }
  return value;
}

// Takes any JSON number and converts it with strtod; the copy gives strtod a NUL-terminated
// buffer, since the scanned view is a slice. Out-of-range text such as 1e999 yields HUGE_VAL under
// strtod's rules.
double Reader::read_number(std::string_view expected) {
  if (peek() != Kind::Number) fail_invalid_type(expected);
  bool integral = false;
  const std::string n(scan_number(integral));
  return std::strtod(n.c_str(), nullptr);
}

// Returns the number's text as scanned, for callers that convert it themselves instead of through
// a double.
std::string Reader::read_number_text(std::string_view expected) {
  if (peek() != Kind::Number) fail_invalid_type(expected);
  bool integral = false;
  return std::string(scan_number(integral));
}

// Consumes only a null; any other value stays in place so the caller can read it next.
bool Reader::read_null() {
  if (peek() != Kind::Null) return false;
  parse_literal("ull");
  return true;
}

// Matches the string exactly against `names` and returns the first equal index; an unmatched
// string is refused with every allowed name listed.
std::size_t Reader::read_enum(std::span<const std::string_view> names, std::string_view type_name) {
  if (peek() != Kind::String) fail_invalid_type(type_name);
  std::string s;
  parse_string_body(s);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == s) return i;
  }
  fail("unknown variant `" + s + "`, expected " + expected_names(names));
}

// Walks a value with the same checks as reading, so a malformed or over-deep skipped value still
// fails; a skipped string is wiped after parsing.
void Reader::skip_value() {
  switch (peek()) {
    case Kind::End:
      fail_peek("EOF while parsing a value");
    case Kind::Object:
      begin_object("a map");
      while (next_key()) skip_value();
      return;
    case Kind::Array:
      begin_array("a sequence");
      while (more_elements()) skip_value();
      return;
    case Kind::String: {
      std::string ignored;
      parse_string_body(ignored);
      wipe(ignored);  // skipped values may be secrets
      return;
    }
    case Kind::True:
      parse_literal("rue");
      return;
    case Kind::False:
      parse_literal("alse");
      return;
    case Kind::Null:
      parse_literal("ull");
      return;
    case Kind::Number: {
      bool integral = false;
      scan_number(integral);
      return;
    }
  }
}

// Each open container pushes a has_member_ flag, false until its first member; another_in reads
// the top flag to decide whether a comma is due and pops it on close.
void Reader::begin_object(std::string_view expected) {
  if (peek() != Kind::Object) fail_invalid_type(expected);
  enter();
  ++pos_;
  has_member_.push_back(false);
}

// Returns nullopt once `}` closes the object, otherwise the key with pos_ just past the `:`; the
// caller must read or skip the value before calling again. key_end_ is taken before any whitespace
// after the key.
std::optional<std::string> Reader::next_key() {
  if (!another_in('}', "EOF while parsing an object", "expected `,` or `}`")) return std::nullopt;
  if (text_[pos_] != '"') fail_peek("key must be a string");
  has_member_.back() = true;
  std::string key;
  parse_string_body(key);
  key_end_ = pos_;
  skip_white();
  if (pos_ >= text_.size()) fail_peek("EOF while parsing an object");
  if (text_[pos_] != ':') fail_peek("expected `:`");
  ++pos_;
  return key;
}

void Reader::begin_array(std::string_view expected) {
  if (peek() != Kind::Array) fail_invalid_type(expected);
  enter();
  ++pos_;
  has_member_.push_back(false);
}

// True means an element starts at pos_ and must be read or skipped before the next call; false
// means `]` was consumed.
bool Reader::more_elements() {
  if (!another_in(']', "EOF while parsing a list", "expected `,` or `]`")) return false;
  has_member_.back() = true;
  return true;
}

// Before the first member, the closing byte ends the container and any other byte starts a member.
// After one, a comma or the closing byte must follow, and a close right after a comma is a
// trailing comma. Examples: `[1,]` is refused at `]`, `[1 2]` at `2`. On close, pos_ passes the
// byte, the flag pops and the depth drops.
bool Reader::another_in(char close, const char* at_end, const char* no_separator) {
  skip_white();
  if (pos_ >= text_.size()) fail_peek(at_end);
  if (has_member_.back()) {
    if (text_[pos_] != close) {
      if (text_[pos_] != ',') fail_peek(no_separator);
      ++pos_;
      skip_white();
      if (pos_ >= text_.size()) fail_peek("EOF while parsing a value");
      if (text_[pos_] == close) fail_peek("trailing comma");
      return true;
    }
  } else if (text_[pos_] != close) {
    return true;
  }
  ++pos_;
  has_member_.pop_back();
  leave();
  return false;
}

// After the top-level value only whitespace may remain; `{} x` is refused at `x`.
void Reader::finish() {
  skip_white();
  if (pos_ < text_.size()) fail_peek("trailing characters");
}

namespace detail {

// Lists every declared field's name in the refusal and points at the unknown key's closing quote.
void refuse_unknown_field(const Reader& reader, std::string_view key,
                          std::span<const Field> fields) {
  std::vector<std::string_view> names;
  names.reserve(fields.size());
  for (const auto& f : fields) names.push_back(f.name);
  reader.fail_after_key("unknown field `" + std::string(key) + "`, expected " +
                        expected_names(names));
}

void refuse_duplicate_field(const Reader& reader, std::string_view key) {
  reader.fail_after_key("duplicate field `" + std::string(key) + "`");
}

// Reports at pos_, which right after an object's close gives the column of its `}`.
void refuse_missing_field(const Reader& reader, std::string_view key) {
  reader.fail("missing field `" + std::string(key) + "`");
}

}  // namespace detail

}  // namespace tessari::json
