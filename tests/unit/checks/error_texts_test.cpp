#include <gtest/gtest.h>

#include <string>

#include "core/build_settings.hpp"
#include "core/checks/admin_error.hpp"
#include "core/checks/registration_error.hpp"

namespace tessari::checks {
namespace {

TEST(AdminErrorText, RefusalsReadTheirFixedSentences) {
  using K = AdminError::Kind;
  const std::string prefix(build::pass_token_prefix);
  const struct {
    K kind;
    std::string text;
  } cases[] = {
      {K::BadGuildId, "that is not a Discord server id: 15 to 25 digits, nothing else"},
      {K::BadAccountName, "that is not an account name: 3 to 32 letters, digits or underscore"},
      {K::BadTokenId, "that is not a token id"},
      {K::BadPassName,
       "that is not a Pass name: 3 to 24 lowercase letters, digits and dashes, exactly as the "
       "portal shows it"},
      {K::BadPassToken,
       "that is not a Pass token: it begins " + prefix + " and the portal shows it whole"},
      {K::BadDiscordId, "that is not a Discord user id: 17 to 20 digits, nothing else"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AdminError{c.kind}.text(), c.text) << static_cast<int>(c.kind);
  }
}

TEST(AdminErrorText, IoAndFailedCarryTheirOwnText) {
  EXPECT_EQ(AdminError::io("No such file or directory (os error 2)").text(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(AdminError::failed("", 3).text(), "the command failed (exit 3)");
  EXPECT_EQ(AdminError::failed("", -1).text(), "the command failed (exit -1)");
  EXPECT_EQ(AdminError::failed("", 0).text(), "the command failed (exit 0)");
  EXPECT_EQ(AdminError::failed("user exists", 3).text(), "user exists");
  EXPECT_EQ(AdminError::failed(" ", 3).text(), " ");
}

TEST(RegistrationErrorText, ReadsTheFixedSentences) {
  EXPECT_EQ(RegistrationError{RegistrationError::Kind::BadChoice}.text(),
            "that is not a choice of who may register");
  EXPECT_EQ(RegistrationError{RegistrationError::Kind::BadRoleId}.text(),
            "that is not a Discord role id: 17 to 20 digits, nothing else");
}

}  // namespace
}  // namespace tessari::checks
