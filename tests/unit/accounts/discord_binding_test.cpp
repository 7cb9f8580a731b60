#include "core/accounts/discord_binding.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari::accounts {
namespace {

using testing::TestApp;

constexpr const char* bad_guild = "that is not a Discord server id: 15 to 25 digits, nothing else";
constexpr const char* not_an_account =
    "that is not an account name: 3 to 32 letters, digits or underscore";

// A server program that is not there: any run answers an I/O error naming the missing file,
// so a refusal sentence shows that nothing ran.
AdminCommand missing_server(const TestApp& t) {
  return {t.dir / "no-such-server.exe", {}, {}};
}

TEST(JustMeGate, OnlyALinkedAccountPassesWithJustMe) {
  TestApp t;
  t.app.accounts.linked_accounts = {"owner"};
  EXPECT_TRUE(just_me_gate(t.app, "owner", true).ok());
  EXPECT_TRUE(just_me_gate(t.app, "  owner ", true).ok());
  EXPECT_TRUE(just_me_gate(t.app, "friend", false).ok());
  EXPECT_EQ(just_me_gate(t.app, "friend", true).error(), "link your Discord user id first");
  EXPECT_EQ(just_me_gate(t.app, "Owner", true).error(), "link your Discord user id first");
  t.app.accounts.linked_accounts.clear();
  EXPECT_EQ(just_me_gate(t.app, "owner", true).error(), "link your Discord user id first");
}

TEST(BindDiscordJob, RefusesBadValuesBeforeAnythingRuns) {
  TestApp t;
  const struct {
    const char* what;
    std::string guild;
    std::string account;
    const char* sentence;
  } cases[] = {
      {"14 digits", "12345678901234", "owner", bad_guild},
      {"26 digits", std::string(26, '1'), "owner", bad_guild},
      {"letters", "abcdefghijklmnopq", "owner", bad_guild},
      {"a space inside", "1234567 89012345678", "owner", bad_guild},
      {"empty", "", "owner", bad_guild},
      {"an option", "--person", "owner", bad_guild},
      {"the server id is tested first", "12", "-x", bad_guild},
      {"a short name", "123456789012345678", "ab", not_an_account},
      {"a long name", "123456789012345678", std::string(33, 'a'), not_an_account},
      {"a leading dash", "123456789012345678", "-owner", not_an_account},
      {"a space", "123456789012345678", "the owner", not_an_account},
      {"non-ASCII", "123456789012345678", "ówner", not_an_account},
  };
  for (const auto& c : cases) {
    const auto bound = bind_discord_job(missing_server(t), c.guild, c.account, false);
    ASSERT_FALSE(bound.ok()) << c.what;
    EXPECT_EQ(bound.error(), c.sentence) << c.what;
  }
  // Good values reach the run, which fails on the missing program.
  const auto ran = bind_discord_job(missing_server(t), " 123456789012345 ", " owner ", true);
  ASSERT_FALSE(ran.ok());
  EXPECT_NE(ran.error().find("(os error 2)"), std::string::npos) << ran.error();
}

TEST(StoreBindOutcome, ASuccessSavesTheBindingAndKeepsItsWord) {
  TestApp t;
  const Result<std::string> answer = std::string("guild 123456789012345678 rebound to owner");
  ASSERT_TRUE(store_bind_outcome(t.app, answer, " 123456789012345678 ", " owner ", true).ok());
  EXPECT_EQ(t.app.discord.bound, "rebound");
  EXPECT_FALSE(t.app.discord.refused);
  const auto saved = load_config(t.app.paths.config_file);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->discord.guild_id, "123456789012345678");
  EXPECT_EQ(saved->discord.account, "owner");
  EXPECT_TRUE(saved->discord.just_me);
  EXPECT_NE(t.log_text().find("discord: guild 123456789012345678 rebound to owner"),
            std::string::npos);
  EXPECT_FALSE(t.restart_asked()) << "a bind restarts nothing";
}

TEST(StoreBindOutcome, AFailureMarksTheBindRefusedAndKeepsTheSettings) {
  TestApp t;
  t.app.config.discord.guild_id = "111111111111111111";
  t.app.discord.bound = "bound";
  const Result<std::string> failed = err(std::string("no such account: friend"));
  const auto stored = store_bind_outcome(t.app, failed, "222222222222222222", "friend", false);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "no such account: friend");
  EXPECT_TRUE(t.app.discord.refused);
  EXPECT_EQ(t.app.discord.bound, "bound");
  EXPECT_EQ(t.app.config.discord.guild_id, "111111111111111111");
  EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file));
  EXPECT_EQ(t.log_text(), "");

  // The next successful bind clears the refusal.
  const Result<std::string> ok = std::string("guild 222222222222222222 bound to friend");
  ASSERT_TRUE(store_bind_outcome(t.app, ok, "222222222222222222", "friend", false).ok());
  EXPECT_FALSE(t.app.discord.refused);
  EXPECT_EQ(t.app.discord.bound, "bound");
}

TEST(StoreBindOutcome, AFailedSaveKeepsTheEarlierWord) {
  TestApp t;
  t.app.discord.bound = "bound";
  std::ofstream(t.dir / "plain-file") << "x";
  t.app.paths.config_file = t.dir / "plain-file" / "config.json";
  const Result<std::string> answer = std::string("odd answer");
  const auto stored = store_bind_outcome(t.app, answer, "123456789012345678", "owner", false);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(t.app.discord.bound, "bound");
  EXPECT_FALSE(t.app.discord.refused);
  EXPECT_EQ(t.app.config.discord.guild_id, "");
  EXPECT_NE(t.log_text().find("discord: odd answer"), std::string::npos);
}

}  // namespace
}  // namespace tessari::accounts
