#include "core/logs/mask_secrets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/build_settings.hpp"

namespace tessari::logs {
namespace {

const std::string prefix(build::pass_token_prefix);

TEST(MaskSecrets, ReplacesPassTokenAndJwtRunsAndNothingElse) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"supervisor: nothing to hide", "supervisor: nothing to hide"},
      // Pass token: at least 12 characters after the prefix.
      {"abc" + prefix + "abcdefghijkl end", "abc(redacted) end"},
      {"abc" + prefix + "abcdefghijk end", "abc" + prefix + "abcdefghijk end"},
      {prefix + "AZaz09._-AZaz09._-", "(redacted)"},
      {prefix + "............", "(redacted)"},
      {"token: " + prefix + "abc.def.ghi.jkl.mno; next", "token: (redacted); next"},
      {prefix + "abcdef abcdef", prefix + "abcdef abcdef"},
      {"x" + prefix + "abcdefghijkl/path", "x(redacted)/path"},
      {"TSP_abcdefghijklmnop", "TSP_abcdefghijklmnop"},
      // JWT-like: "eyJ" and at least 20 characters.
      {"eyJ" + std::string(20, 'a'), "(redacted)"},
      {"eyJ" + std::string(19, 'a'), "eyJ" + std::string(19, 'a')},
      {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-nat_ure ok", "Bearer (redacted) ok"},
      {"jwteyJ" + std::string(25, 'b') + "!", "jwt(redacted)!"},
      {"EYJ" + std::string(25, 'a'), "EYJ" + std::string(25, 'a')},
      // A pattern that fails does not hide a later one inside the same run.
      {"eyJab" + prefix + "abcdefghijkl", "eyJab(redacted)"},
      {prefix + "short " + prefix + "abcdefghijklmn", prefix + "short (redacted)"},
      {"a " + prefix + "abcdefghijkl b eyJ" + std::string(30, 'x') + " c",
       "a (redacted) b (redacted) c"},
      // Multi-byte characters are copied whole and end a run.
      {"gr\u00FC\u00DFe \u65E5\u672C \U0001F389", "gr\u00FC\u00DFe \u65E5\u672C \U0001F389"},
      {"\u00E9" + prefix + "abcdefghijkl\u00E9", "\u00E9(redacted)\u00E9"},
      {prefix + "abcdef\u00E9ghijkl", prefix + "abcdef\u00E9ghijkl"},
      {"bad \xFF\xE2\x82 bytes", "bad \xFF\xE2\x82 bytes"},
      {"\xE2" + prefix + "abcdefghijkl", "\xE2(redacted)"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace
}  // namespace tessari::logs
