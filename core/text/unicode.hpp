// UTF-8 helpers: validation, decoding, Unicode White_Space trimming and splitting, counting.
// Every text setting and typed value is trimmed with these, never with isspace.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessari::text {

// The replacement character that stands for invalid bytes in lossy decoding.
inline constexpr char32_t replacement_char = 0xFFFD;

// One decoded code point and the number of bytes it took. An invalid sequence
// decodes as replacement_char with the length of the maximal invalid prefix (at least 1).
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

// Decodes the code point that begins at `at` (which must be < text.size()).
Decoded decode_at(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// True when the whole text is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);

// True when the text holds a white-space character anywhere.
bool contains_white_space(std::string_view text);

// The non-empty runs between Unicode white space, in order.
std::vector<std::string_view> split_words(std::string_view text);

// Length in code points and in UTF-16 code units (invalid bytes count one each).
std::size_t count_code_points(std::string_view text);
std::size_t count_utf16_units(std::string_view text);

// True when the text begins with `prefix`, comparing ASCII letters without regard to case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix);

}  // namespace tessari::text
