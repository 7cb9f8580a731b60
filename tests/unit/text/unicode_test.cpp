#include "core/text/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/text/secret.hpp"

namespace tessari::text {
namespace {

TEST(Trim, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\r a b \r\n", "a b"},
      {"\u00A0x\u0085", "x"},
      {"\u1680\u2000\u2005\u200A x \u2028\u2029\u202F\u205F\u3000", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not White_Space
      {"\u00C4 \u00D6", "\u00C4 \u00D6"},
      {"\xFF x \xFE", "\xFF x \xFE"},  // invalid bytes are kept
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(SplitWords, SplitsOnUnicodeWhiteSpaceAndDropsEmptyRuns) {
  const auto words = split_words("  one\u3000two\t\tthree\u00A0 ");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "one");
  EXPECT_EQ(words[1], "two");
  EXPECT_EQ(words[2], "three");
  EXPECT_TRUE(split_words(" \u2003 ").empty());
}

TEST(Utf8, ValidatesAndRepairs) {
  EXPECT_TRUE(is_valid_utf8("plain \u00E9 \u20AC \U0001F600"));
  const char* invalid[] = {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                           "\xE2\x82", "\x80",         "\xF8"};
  for (const char* s : invalid) EXPECT_FALSE(is_valid_utf8(s)) << s;
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b\xE2\x82"),
            "a\uFFFD"
            "b\uFFFD");
  EXPECT_EQ(to_valid_utf8("ok \u00E9"), "ok \u00E9");
}

TEST(Utf8, CountsCodePointsAndUtf16Units) {
  EXPECT_EQ(count_code_points("a\u00E9\u20AC\U0001F600"), 4u);
  EXPECT_EQ(count_utf16_units("a\u00E9\u20AC\U0001F600"), 5u);
  EXPECT_EQ(count_code_points(""), 0u);
}

TEST(SecretString, CopiesMovesAppendsAndWipes) {
  std::string source = "s3cr3t";
  SecretString s = SecretString::take(source);
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(s.expose(), "s3cr3t");
  SecretString copy = s;
  copy.append(std::string(100, 'x'));
  EXPECT_EQ(copy.size(), 106u);
  EXPECT_EQ(s.expose(), "s3cr3t");
  SecretString moved = std::move(copy);
  EXPECT_EQ(moved.expose().substr(0, 6), "s3cr3t");
  moved.assign(moved.expose().substr(2, 3));  // assigning from its own bytes
  EXPECT_EQ(moved.expose(), "cr3");
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(SecretString("a"), SecretString("a"));
  EXPECT_FALSE(SecretString("a") == SecretString("b"));
}

TEST(SecretString, WipingZeroesEveryByteItHeld) {
  // A text whose spare capacity still holds earlier bytes: all of the buffer is zeroed.
  std::string text(64, 'x');
  text.resize(6);
  const char* buffer = text.data();
  const std::size_t capacity = text.capacity();
  wipe(text);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(text.data(), buffer);  // clearing keeps the buffer
  EXPECT_EQ(std::string_view(buffer, capacity), std::string(capacity, '\0'));

  // Cleared, a secret keeps its buffer, zeroed.
  SecretString secret("s3cr3t-value");
  const char* held = secret.expose().data();
  secret.clear();
  EXPECT_EQ(std::string_view(held, 12), std::string(12, '\0'));
}

}  // namespace
}  // namespace tessari::text
