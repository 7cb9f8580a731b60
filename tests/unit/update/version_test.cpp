/*
 * Checks version parsing and comparison. parse_version trims white space and one lower-case v,
 * then reads dot-separated ASCII numbers. is_newer_version compares those numbers with a rule for
 * calendar-style versions. is_version checks only the shape of plain dotted digits.
 */
#include "core/update/version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessari::update {
namespace {

TEST(ParseVersion, ReadsNumbersAndRefusesEverythingElse) {
  using V = std::vector<std::uint64_t>;
  struct Case {
    std::string text;
    std::optional<V> numbers;
  };
  // Each part must be non-empty ASCII digits that fit in 64 bits; any sign, suffix, inner space or
  // stray dot refuses the whole text.
  const std::vector<Case> cases = {
      {"0.9.20", V{0, 9, 20}},
      {"1", V{1}},
      {"v0.10", V{0, 10}},
      {" \t0.9.19\n", V{0, 9, 19}},
      {"\u00a0v2.0\u2003", V{2, 0}},  // Unicode white space around it
      {"18446744073709551615", V{18446744073709551615ull}},
      {"18446744073709551616", std::nullopt},  // one above 64 bits
      {"V1.2", std::nullopt},                  // upper-case V stays
      {"vv1", std::nullopt},
      {"v", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1..3", std::nullopt},
      {".1", std::nullopt},
      {"1.", std::nullopt},
      {"1.3-beta", std::nullopt},
      {"+1.2", std::nullopt},
      {"1. 2", std::nullopt},
      {"１.2", std::nullopt},  // a full-width digit is not an ASCII digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_version(c.text), c.numbers) << "'" << c.text << "'";
  }
}

TEST(IsNewerVersion, ComparesNumberByNumberWithTheCalendarRule) {
  struct Case {
    std::string current, candidate;
    bool newer;
  };
  // Shorter lists are padded with zeros, so 0.9 and 0.9.0 are equal. A first number of 1000 or
  // more is newer only when the current first number is also at least 1000, so 999.0 to 1000.0
  // fails while 1000.1 to 2025.1 passes. Text that cannot be parsed, on either side, gives false.
  const std::vector<Case> cases = {
      {"0.9.19", "0.9.20", true},
      {"0.9.19", "0.9.19", false},
      {"0.9.20", "0.9.19", false},
      {"0.9.19", "v0.10", true},
      {"0.9.19", "2025.1.1", false},  // a calendar version never replaces a 0.x one
      {"999.0", "1000.0", false},
      {"1000.1", "1000.2", true},
      {"1000.1", "2025.1", true},
      {"0.9", "0.9.0", false},  // padding with zeros
      {"0.9.0", "0.9", false},
      {"1.2", "1.2.1", true},
      {"1.2.0.0.1", "1.2", false},
      {"0.9.19", "1.3-beta", false},
      {"0.9.19", "1..3", false},
      {"0.9.19", " 0.9.20 ", true},
      {"garbage", "1.0", false},
      {"0.9.19", "", false},
      {"0.9.19", "0.9.18446744073709551615", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.current, c.candidate), c.newer)
        << c.current << " → " << c.candidate;
  }
}

TEST(IsVersion, AcceptsOnlyPlainDottedDigits) {
  // The numbers are not parsed here: 32 digits pass even though they exceed 64 bits, and the limit
  // is the length, since 33 characters are refused.
  for (const char* good : {"0.9.20", "1", "10.0.1", "00.1", "12345678901234567890123456789012"}) {
    EXPECT_TRUE(is_version(good)) << good;
  }
  for (const char* bad : {"v0.9.20", ".1", "1.", "1..2", "1.2-beta", " 1.2", "1.2 ", "", "-1",
                          "1.a", "123456789012345678901234567890123"}) {
    EXPECT_FALSE(is_version(bad)) << bad;
  }
}

}  // namespace
}  // namespace tessari::update
