// Checking the shape of a ShareX uploader file with the strict reader.
#include "core/server/sharex_file_shape.hpp"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <set>
#include <string>

#include "core/json/reader.hpp"
#include "core/text/secret.hpp"

namespace tessari::admin {
namespace {

using json::Kind;
using json::Reader;

// A refusal that says nothing of the text.
struct Refused {};

std::string string_value(Reader& reader) {
  if (reader.peek() != Kind::String) throw Refused{};
  return reader.read_string();
}

// Reads one header value, which may be the token, into a buffer that cannot grow and is wiped.
void skip_secret_string(Reader& reader, std::size_t text_size) {
  if (reader.peek() != Kind::String) throw Refused{};
  std::string value;
  value.reserve(text_size);
  try {
    reader.read_string_into(value);
  } catch (...) {
    wipe(value);
    throw;
  }
  wipe(value);
}

// Headers: an object of strings, each key once; true when "Authorization" is among them.
bool has_authorization(Reader& reader, std::size_t text_size) {
  if (reader.peek() != Kind::Object) throw Refused{};
  reader.begin_object("a map");
  std::set<std::string> keys;
  while (auto key = reader.next_key()) {
    if (!keys.insert(*key).second) throw Refused{};
    skip_secret_string(reader, text_size);
  }
  return keys.contains("Authorization");
}

// A number that a reader into doubles can hold: one beyond a double's range is refused, as
// other readers of the file refuse it (a number too small for a double reads as zero).
void skip_number(Reader& reader) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string number = reader.read_number_text();
  if (c_locale == locale_t{} || !std::isfinite(::strtod_l(number.c_str(), nullptr, c_locale))) {
    throw Refused{};
  }
}

// A value of a key outside the seven: checked and dropped, with every object inside checked
// for keys given twice and every number for its range.
void skip_checked(Reader& reader, std::size_t text_size) {
  switch (reader.peek()) {
    case Kind::Object: {
      reader.begin_object("a map");
      std::set<std::string> keys;
      while (auto key = reader.next_key()) {
        if (!keys.insert(*key).second) throw Refused{};
        skip_checked(reader, text_size);
      }
      return;
    }
    case Kind::Array:
      reader.begin_array("a sequence");
      while (reader.more_elements()) skip_checked(reader, text_size);
      return;
    case Kind::String:
      skip_secret_string(reader, text_size);
      return;
    case Kind::Number:
      skip_number(reader);
      return;
    default:
      reader.skip_value();
  }
}

constexpr std::array<std::string_view, 7> required = {
    "Version", "Name", "DestinationType", "RequestMethod", "RequestURL", "Headers", "FileFormName",
};

bool accepted(std::string_view text) {
  Reader reader(text);
  if (reader.peek() != Kind::Object) return false;
  reader.begin_object("a map");
  std::set<std::string> seen;
  bool good = true;
  while (auto key = reader.next_key()) {
    if (!seen.insert(*key).second) return false;
    const std::string_view k = *key;
    if (k == "Version") {
      good = !string_value(reader).empty() && good;
    } else if (k == "Name") {
      good = string_value(reader) == "Tessari" && good;
    } else if (k == "DestinationType") {
      good = string_value(reader) == "FileUploader" && good;
    } else if (k == "RequestMethod") {
      good = string_value(reader) == "POST" && good;
    } else if (k == "RequestURL") {
      const std::string url = string_value(reader);
      good = url.size() >= 11 && url.ends_with("/api/upload") && good;
    } else if (k == "Headers") {
      good = has_authorization(reader, text.size()) && good;
    } else if (k == "FileFormName") {
      good = string_value(reader) == "file" && good;
    } else {
      skip_checked(reader, text.size());
    }
  }
  reader.finish();
  for (const auto key : required) {
    if (!seen.contains(std::string(key))) return false;
  }
  return good;
}

}  // namespace

bool is_sharex_file(std::string_view text) {
  if (text.size() > sharex_file_limit) return false;
  try {
    return accepted(text);
  } catch (const Refused&) {
    return false;
  } catch (const json::ParseError&) {
    return false;
  }
}

}  // namespace tessari::admin
