#include "core/checks/shape_checks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/build_settings.hpp"

namespace tessari::checks {
namespace {

struct Case {
  std::string text;
  bool ok;
};

std::string token_with(std::size_t tail_length, char c = 'a') {
  return std::string(build::pass_token_prefix) + std::string(tail_length, c);
}

TEST(IsPassName, AcceptsOnlyTheShapesThePassGives) {
  const Case cases[] = {
      {"ab", false},
      {"abc", true},
      {std::string(24, 'a'), true},
      {std::string(25, 'a'), false},
      {"", false},
      {"-abc", false},
      {"abc-", false},
      {"ab--cd", false},
      {"xn--abc", false},
      {"a-b-c", true},
      {"my-box-2", true},
      {"ab-cd", true},
      {"123", false},
      {"123456", false},
      {"123a", true},
      {"0ab", true},
      {"Abc", false},
      {"abC", false},
      {"a_b", false},
      {"a.b", false},
      {"ab c", false},
      {"  abc  ", true},
      {"\u00A0my-box\u3000", true},
      {"  ab  ", false},
      {"b\u00E4r", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_pass_name(c.text), c.ok) << '"' << c.text << '"';
}

TEST(IsDiscordId, AcceptsSeventeenToTwentyDigits) {
  const Case cases[] = {
      {std::string(16, '1'), false},
      {std::string(17, '1'), true},
      {std::string(20, '9'), true},
      {std::string(21, '1'), false},
      {"1234567890a234567", false},
      {"12345678901234567 8", false},
      {" 12345678901234567\t", true},
      {"", false},
      {"-1234567890123456", false},
      {"\uFF11234567890123456", false},  // a full-width digit is not an ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(is_discord_id(c.text), c.ok) << '"' << c.text << '"';
}

TEST(IsPassToken, AcceptsThePrefixAndTwentyToTwoHundredTokenCharacters) {
  std::string upper_prefix(build::pass_token_prefix);
  for (auto& ch : upper_prefix)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const Case cases[] = {
      {token_with(19), false},
      {token_with(20), true},
      {token_with(200), true},
      {token_with(201), false},
      {token_with(100, 'Z'), true},
      {std::string(build::pass_token_prefix) + "AZaz09-_AZaz09-_AZaz", true},
      {std::string(build::pass_token_prefix) + "." + std::string(20, 'a'), false},
      {std::string(build::pass_token_prefix) + std::string(20, 'a') + ".", false},
      {std::string(build::pass_token_prefix) + std::string(10, 'a') + " " + std::string(10, 'a'),
       false},
      {upper_prefix + std::string(20, 'a'), false},
      {"xyz_" + std::string(20, 'a'), build::pass_token_prefix == "xyz_"},
      {std::string(24, 'a'), false},
      {"  " + token_with(20) + "\n", true},
      {std::string(build::pass_token_prefix), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_pass_token(c.text), c.ok) << '"' << c.text << '"';
}

TEST(SecretValueOk, AnswersPerField) {
  struct FieldCase {
    std::string field, value;
    bool ok;
  } cases[] = {
      {"key", "AKIA1234", true},        {"key", "  AKIA1234\t", true},
      {"key", "AKIA 1234", false},      {"key", "AKIA\u00A01234", false},
      {"key", "AKIA\u30001234", false}, {"key", "", false},
      {"key", " \t\u2003 ", false},     {"key", "\u00E9t\u00E9", true},
      {"token", token_with(20), true},  {"token", " " + token_with(20) + " ", true},
      {"token", token_with(19), false}, {"token", "", false},
      {"Key", "AKIA1234", false},       {"TOKEN", token_with(20), false},
      {"other", "AKIA1234", false},     {"", "AKIA1234", false},
      {"key ", "AKIA1234", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(secret_value_ok(c.field, c.value), c.ok) << c.field << ": \"" << c.value << '"';
  }
}

}  // namespace
}  // namespace tessari::checks
