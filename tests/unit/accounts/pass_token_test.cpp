#include "core/accounts/pass_token.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/credentials/credential_entry.hpp"
#include "core/credentials/keyring_error.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari::accounts {
namespace {

using testing::TestApp;

constexpr const char* refusal =
    "that is not a Pass token: it begins tsp_ and the portal shows it whole";
constexpr const char* token = "tsp_CANARYtoken0123456789-_abc";
constexpr const char* stored_line = "token: stored in the keyring";
constexpr const char* token_restart_line = "supervisor: restarting on the new token";

std::string stored(TestApp& t) {
  auto got = t.app.credentials->get(credentials::pass_token);
  return got.ok() && got->has_value() ? std::string((*got)->expose()) : "";
}

TEST(SavePassToken, StoresATokenTrimmedAndRestarts) {
  for (const std::string& typed :
       {std::string(token), "  " + std::string(token) + "\r\n", "\t" + std::string(token)}) {
    TestApp t;
    ASSERT_TRUE(save_pass_token(t.app, typed).ok()) << typed;
    EXPECT_EQ(stored(t), token);
    EXPECT_TRUE(t.restart_asked()) << "a stored token restarts, ready or not";
    const std::string log = t.log_text();
    EXPECT_NE(log.find(stored_line), std::string::npos) << log;
    EXPECT_NE(log.find(token_restart_line), std::string::npos) << log;
    EXPECT_EQ(log.find("CANARY"), std::string::npos) << log;
  }
}

TEST(SavePassToken, RefusesWhatIsNotATokenAndStoresNothing) {
  const struct {
    const char* what;
    std::string typed;
  } cases[] = {
      {"empty with none stored", ""},
      {"blank with none stored", "   \n"},
      {"no prefix", "CANARYtoken0123456789abcdef"},
      {"another prefix", "tsx_CANARYtoken0123456789abc"},
      {"upper-case prefix", "TSP_CANARYtoken0123456789abc"},
      {"23 characters", "tsp_CANARY0123456789abc"},
      {"a space inside", "tsp_CANARY token0123456789abc"},
      {"a dot inside", "tsp_CANARY.token0123456789abc"},
      {"non-ASCII inside", "tsp_CANARYtökén0123456789abc"},
      {"10 KiB", "tsp_CANARY" + std::string(10 * 1024, 'a')},
      {"one past 204 characters", "tsp_CANARY" + std::string(195, 'a')},
  };
  for (const auto& c : cases) {
    TestApp t;
    const auto saved = save_pass_token(t.app, c.typed);
    ASSERT_FALSE(saved.ok()) << c.what;
    EXPECT_EQ(saved.error(), refusal) << c.what;
    EXPECT_EQ(t.keyring->writes, 0) << c.what;
    EXPECT_FALSE(t.restart_asked()) << c.what;
    EXPECT_EQ(t.log_text(), "") << c.what;
    EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file)) << c.what;
  }
}

TEST(SavePassToken, TheLongestTokenIsTaken) {
  TestApp t;
  const std::string longest = "tsp_" + std::string(200, 'z');
  ASSERT_TRUE(save_pass_token(t.app, longest).ok());
  EXPECT_EQ(stored(t), longest);
}

TEST(SavePassToken, AnEmptyFieldKeepsAStoredToken) {
  TestApp t;
  t.store(credentials::pass_token, token);
  const int writes = t.keyring->writes;
  ASSERT_TRUE(save_pass_token(t.app, "  ").ok());
  EXPECT_EQ(t.keyring->writes, writes);
  EXPECT_EQ(stored(t), token);
  EXPECT_FALSE(t.restart_asked());
  EXPECT_EQ(t.log_text(), "");
}

TEST(SavePassToken, AKeyringRefusalIsTheStoresSentenceWithoutARestart) {
  TestApp t;
  testing::make_ready(t, false);
  t.keyring->failure = credentials::keyring_no_access("the collection is locked");
  const auto saved = save_pass_token(t.app, token);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("the credential store refused: ", 0), 0u) << saved.error();
  EXPECT_EQ(saved.error().find("CANARY"), std::string::npos);
  EXPECT_FALSE(t.restart_asked());
  EXPECT_EQ(t.log_text(), "");
}

TEST(SavePassToken, WhileAnUpdateInstallsTheTokenIsStoredButNothingRestarts) {
  TestApp t;
  testing::make_ready(t, false);
  testing::set_update_flags(t.app.update, false, false, true, true);
  ASSERT_TRUE(save_pass_token(t.app, token).ok());
  EXPECT_EQ(stored(t), token);
  EXPECT_FALSE(t.restart_asked());
  EXPECT_NE(t.log_text().find(stored_line), std::string::npos);
  EXPECT_EQ(t.log_text().find(token_restart_line), std::string::npos);
}

TEST(SavePassToken, SavingTheSameTokenAgainRestartsAgain) {
  TestApp t;
  ASSERT_TRUE(save_pass_token(t.app, token).ok());
  drop_restart(t.app);
  ASSERT_TRUE(save_pass_token(t.app, token).ok());
  EXPECT_TRUE(t.restart_asked());
  EXPECT_EQ(t.keyring->writes, 2);
}

}  // namespace
}  // namespace tessari::accounts
