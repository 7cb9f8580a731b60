#include "core/server/token_listing.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "core/build_settings.hpp"

namespace tessari::admin {
namespace {

TEST(TokenListing, TheBuildsPrefixIsTwoLettersAndAnUnderscore) {
  ASSERT_EQ(build::upload_token_prefix.size(), 3u);
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(build::upload_token_prefix[0])));
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(build::upload_token_prefix[1])));
  EXPECT_EQ(build::upload_token_prefix[2], '_');
}

TEST(TokenListing, ReadsEachLineByTheGrammar) {
  struct Case {
    const char* what;
    std::string line;
    std::optional<TokenRow> row;
  } cases[] = {
      {"every field",
       "a1B2 tu_9f3a\u2026 name=\"ShareX on PC\" scopes=upload created=2026-01-02 "
       "last_used=2026-02-03",
       TokenRow{"a1B2", "ShareX on PC", "upload", "2026-01-02", "2026-02-03"}},
      {"only the two words", "abc tu_x", TokenRow{"abc", "", "", "", "never"}},
      {"a bare name is its first word", "abc tu_x name=laptop scopes=upload",
       TokenRow{"abc", "laptop", "upload", "", "never"}},
      {"a quoted name keeps its blanks", "abc tu_x name=\"  two  words \" created=c",
       TokenRow{"abc", "  two  words ", "", "c", "never"}},
      {"a quoted name without its closing quote runs to the end",
       "abc tu_x name=\"open ended scopes=upload",
       TokenRow{"abc", "open ended scopes=upload", "upload", "", "never"}},
      {"name= with nothing after it", "abc tu_x name=", TokenRow{"abc", "", "", "", "never"}},
      {"name= followed by blanks takes the next word", "abc tu_x name=   later",
       TokenRow{"abc", "later", "", "", "never"}},
      {"the first name= counts, also inside a word", "abc tu_x hostname=pc name=\"other\"",
       TokenRow{"abc", "pc", "", "", "never"}},
      {"the first scopes= word counts", "abc tu_x scopes=upload scopes=autofetch",
       TokenRow{"abc", "", "upload", "", "never"}},
      {"a word equal to its key gives the empty value",
       "abc tu_x scopes= last_used=", TokenRow{"abc", "", "", "", ""}},
      {"odd spacing: tabs, several blanks, a no-break space",
       "\t abc  \t tu_x\u00a0 scopes=upload\u3000created=c  ",
       TokenRow{"abc", "", "upload", "c", "never"}},
      {"64 letters and digits", std::string(64, 'z') + " tu_x",
       TokenRow{std::string(64, 'z'), "", "", "", "never"}},
      {"65 characters", std::string(65, 'z') + " tu_x", std::nullopt},
      {"an id with a hyphen", "ab-c tu_x name=n", std::nullopt},
      {"an id with an underscore", "ab_c tu_x", std::nullopt},
      {"a non-ASCII id", "\u00e9t\u00e9 tu_x", std::nullopt},
      {"a header line", "tokens: 2", std::nullopt},
      {"one word", "abc", std::nullopt},
      {"a wrong prefix", "abc tk_x name=n", std::nullopt},
      {"the prefix in another case", "abc TU_x", std::nullopt},
      {"the prefix later in the word", "abc xtu_", std::nullopt},
      {"the bare prefix", "abc tu_", TokenRow{"abc", "", "", "", "never"}},
      {"a blank line", "   ", std::nullopt},
      {"the empty line", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto row = read_token_line(c.line, "tu_");
    if (!c.row) {
      EXPECT_FALSE(row) << c.what;
    } else {
      ASSERT_TRUE(row) << c.what;
      EXPECT_EQ(*row, *c.row) << c.what;
    }
  }
}

TEST(TokenListing, KeepsTheLinesThatFitInTheirOrder) {
  const std::string output =
      "tokens: 3\r\n"
      "first tu_a name=\"A\" scopes=upload created=1\r\n"
      "bad-id tu_b\n"
      "\n"
      "second tu_c last_used=2\n"
      "third tu_d name=\"no end";
  const auto rows = read_token_listing(output, "tu_");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (TokenRow{"first", "A", "upload", "1", "never"}));
  EXPECT_EQ(rows[1], (TokenRow{"second", "", "", "", "2"}));
  // The carriage return of a CRLF line is not part of a value; the last line needs no line end.
  EXPECT_EQ(rows[2], (TokenRow{"third", "no end", "", "", "never"}));
  EXPECT_TRUE(read_token_listing("", "tu_").empty());
  EXPECT_TRUE(read_token_listing("no tokens here\n", "tu_").empty());
}

TEST(TokenListing, InvalidUtf8NeverBreaksTheReading) {
  // Bytes that are not UTF-8 are words like any other; only the grammar decides.
  const std::string output = std::string("abc tu_x name=\"\xff\xfe\" scopes=\xc3\n") +
                             "\xe2\x82 tu_y\n" + "def tu_\xf0\x9f name=\xed\xa0\x80 created=\x80\n";
  const auto rows = read_token_listing(output, "tu_");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "abc");
  EXPECT_EQ(rows[0].name, "\xff\xfe");
  EXPECT_EQ(rows[1].id, "def");
  EXPECT_EQ(rows[1].created, "\x80");
}

}  // namespace
}  // namespace tessari::admin
