// Strict JSON reader: a pull parser whose errors read "{problem} at line {line} column {column}".
// Refuses duplicate keys, non-integral or out-of-range integers, trailing commas and characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tessari::json {

// A refusal of the reader; what() is the full message with its position.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Kind { Object, Array, String, Number, True, False, Null, End };

class Reader {
 public:
  explicit Reader(std::string_view text, std::size_t max_depth = 128);

  // The kind of the next value (after white space), without consuming it.
  Kind peek();

  // Typed values. `expected` names the wanted type in refusals ("a string", "u16", ...).
  std::string read_string(std::string_view expected = "a string");
  // Appends the string's bytes to `out` (for secrets, which the caller wipes).
  void read_string_into(std::string& out, std::string_view expected = "a string");
  bool read_bool(std::string_view expected = "a boolean");
  // A non-negative whole number no larger than `max`; fractions, exponents, signs and
  // quoted numbers are refused.
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected);
  std::int64_t read_signed(std::int64_t min, std::int64_t max, std::string_view expected);
  // Any JSON number, as a double.
  double read_number(std::string_view expected = "a number");
  // Any JSON number, as written.
  std::string read_number_text(std::string_view expected = "a number");
  // Consumes a null and answers true when the next value is null; otherwise consumes nothing.
  bool read_null();
  // Reads one of `names` (exact, case-sensitive) and answers its index.
  std::size_t read_enum(std::span<const std::string_view> names, std::string_view type_name);
  // Checks and consumes any value.
  void skip_value();

  // Objects: begin_object consumes "{" (or refuses with `expected`); next_key then answers
  // each key with its ":" consumed, and nothing once "}" is consumed.
  void begin_object(std::string_view expected);
  std::optional<std::string> next_key();
  // Arrays: begin_array consumes "["; more_elements answers whether another element follows.
  void begin_array(std::string_view expected);
  bool more_elements();

  // Nothing but white space may follow the value.
  void finish();

  // Refusals at the reader's position: just after what was consumed, or after the last key.
  [[noreturn]] void fail(std::string_view problem) const;
  [[noreturn]] void fail_after_key(std::string_view problem) const;

  // The message for a problem at a byte offset, in the reader's form.
  std::string message_at(std::string_view problem, std::size_t offset) const;

 private:
  [[noreturn]] void fail_at(std::string_view problem, std::size_t offset) const;
  [[noreturn]] void fail_peek(std::string_view problem) const;
  [[noreturn]] void fail_invalid_type(std::string_view expected);
  [[noreturn]] void fail_invalid_value(std::string_view found, std::string_view expected) const;
  void skip_white();
  void parse_string_body(std::string& out);
  void parse_literal(std::string_view rest);
  // Scans a number and answers its text; sets `integral` when it has no fraction or exponent.
  std::string_view scan_number(bool& integral);
  void enter();
  void leave() { --depth_; }
  // Past the separator before another member or element of the open object or array, true; past
  // its `close` bracket, false (the container is left). Refuses a missing separator, a trailing
  // comma and the end of the text.
  bool another_in(char close, const char* at_end, const char* no_separator);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  std::size_t key_end_ = 0;
  // Per open container: whether a member was read already.
  std::vector<bool> has_member_;
};

// A record field: its key and whether a missing key is refused.
struct Field {
  std::string_view name;
  bool required;
};

enum class UnknownKeys { Refuse, Skip };

// Reads one object whose keys are `fields`. For each key present, `on_field(index)` is called
// with the reader at the value, which it must consume. A key given twice, a missing required
// key and (with UnknownKeys::Refuse) a key outside `fields` are refused; skipped keys' values
// are checked and dropped. `type_name` names the record in refusals ("struct Config").
template <class OnField>
void read_record(Reader& reader, std::string_view type_name, std::span<const Field> fields,
                 UnknownKeys unknown, OnField&& on_field);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": the list of accepted names in refusals.
std::string expected_names(std::span<const std::string_view> names);

// Runs `body` over a fresh reader, then requires the end of the text; a refusal becomes the error.
template <class T, class Body>
Result<T> parse(std::string_view text, Body&& body) {
  try {
    Reader reader(text);
    T value = body(reader);
    reader.finish();
    return value;
  } catch (const ParseError& e) {
    return err(std::string(e.what()));
  }
}

// ---- implementation of the template ----

namespace detail {
void refuse_unknown_field(const Reader& reader, std::string_view key,
                          std::span<const Field> fields);
void refuse_duplicate_field(const Reader& reader, std::string_view key);
void refuse_missing_field(const Reader& reader, std::string_view key);
}  // namespace detail

template <class OnField>
void read_record(Reader& reader, std::string_view type_name, std::span<const Field> fields,
                 UnknownKeys unknown, OnField&& on_field) {
  reader.begin_object(type_name);
  std::vector<bool> seen(fields.size(), false);
  std::vector<std::string> skipped;
  while (auto key = reader.next_key()) {
    std::size_t index = 0;
    while (index < fields.size() && fields[index].name != *key) ++index;
    if (index == fields.size()) {
      if (unknown == UnknownKeys::Refuse) detail::refuse_unknown_field(reader, *key, fields);
      for (const auto& s : skipped) {
        if (s == *key) detail::refuse_duplicate_field(reader, *key);
      }
      skipped.push_back(std::move(*key));
      reader.skip_value();
      continue;
    }
    if (seen[index]) detail::refuse_duplicate_field(reader, fields[index].name);
    seen[index] = true;
    on_field(index);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) detail::refuse_missing_field(reader, fields[i].name);
  }
}

}  // namespace tessari::json
