#include "core/accounts/account_jobs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari::accounts {
namespace {

using testing::TestApp;
using Names = std::vector<std::string>;

constexpr const char* not_an_account_name =
    "that is not an account name: 3 to 32 letters, digits or underscore";

TEST(MakeAccountJob, RefusesANameThatIsNotAnAccountNameBeforeAnythingRuns) {
  TestApp t;
  // A server program that is not there: a run would answer its I/O error.
  const AdminCommand missing{t.dir / "no-such-server.exe", {}, {}};
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"empty", ""},
      {"two characters", "ab"},
      {"33 characters", std::string(33, 'a')},
      {"a leading dash", "-owner"},
      {"an option", "--help"},
      {"a space inside", "the owner"},
      {"a dash inside", "the-owner"},
      {"non-ASCII", "ówner"},
      {"a shell word", "$(id)"},
      {"a line end inside", "own\ner"},
  };
  for (const auto& c : cases) {
    const auto made = make_account_job(missing, c.name, SecretString("CANARYpassword"));
    ASSERT_FALSE(made.ok()) << c.what;
    EXPECT_EQ(made.error(), not_an_account_name) << c.what;
  }
  for (const std::string& name :
       {std::string("abc"), std::string(32, 'z'), std::string(" The_Owner_1 ")}) {
    const auto ran = make_account_job(missing, name, SecretString("CANARYpassword"));
    ASSERT_FALSE(ran.ok());
    EXPECT_NE(ran.error().find("(os error 2)"), std::string::npos) << name << ": " << ran.error();
    EXPECT_EQ(ran.error().find("CANARY"), std::string::npos);
  }
}

TEST(DiscordLinkJob, AnEnvironmentErrorIsTheAnswerAndNothingRuns) {
  const Result<AdminCommand> no_env = err(std::string("the store is not set yet"));
  const auto linked = discord_link_job(no_env, std::string_view("123456789012345678"));
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), "the store is not set yet");
}

TEST(StoreLinkOutcome, ASuccessStoresTheWordAndTheListing) {
  using K = admin::LinkOutcome;
  const struct {
    const char* answer;
    const char* word;
    K kind;
  } cases[] = {
      {"linked owner to Discord user 123456789012345678", "linked", K::linked},
      {"owner unlinked from Discord user 123456789012345678", "unlinked", K::unlinked},
      {"owner: no Discord link", "no Discord link", K::no_link},
      {"", "", K::answer},
      {"  something else  ", "something else", K::answer},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.app.discord.owner_kind = K::refused;
    const Result<ServerChange> outcome = ServerChange{
        c.answer,
        Listing{{"owner", "123456789012345678", 0, 0, 0}, {"friend", std::nullopt, 0, 0, 0}}};
    ASSERT_TRUE(store_link_outcome(t.app, outcome).ok()) << c.answer;
    EXPECT_EQ(t.app.discord.owner_said, c.word) << c.answer;
    EXPECT_EQ(json::name_of(t.app.discord.owner_kind), json::name_of(c.kind)) << c.answer;
    EXPECT_EQ(t.app.discord.owner_id, "123456789012345678") << c.answer;
    EXPECT_EQ(t.app.accounts.linked_accounts, Names{"owner"}) << c.answer;
    EXPECT_NE(t.log_text().find("account: Discord user id " + std::string(c.word)),
              std::string::npos)
        << c.answer;
  }
}

TEST(StoreLinkOutcome, WithoutAListingAfterTheChangeThePictureStays) {
  TestApp t;
  t.app.accounts.names = {"owner"};
  t.app.discord.owner_id = "123456789012345678";
  const Result<ServerChange> outcome = ServerChange{"owner unlinked from Discord user 1", {}};
  ASSERT_TRUE(store_link_outcome(t.app, outcome).ok());
  EXPECT_EQ(t.app.discord.owner_said, "unlinked");
  EXPECT_EQ(t.app.discord.owner_id, "123456789012345678");
  EXPECT_EQ(t.app.accounts.names, Names{"owner"});
}

TEST(StoreLinkOutcome, AFailureIsStoredAndAnswered) {
  TestApp t;
  t.app.discord.owner_said = "linked";
  t.app.discord.owner_id = "123456789012345678";
  const Result<ServerChange> failed = err(std::string("no account yet"));
  const auto stored = store_link_outcome(t.app, failed);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "no account yet");
  EXPECT_EQ(t.app.discord.owner_said, "no account yet");
  EXPECT_EQ(t.app.discord.owner_kind, admin::LinkOutcome::refused);
  EXPECT_EQ(t.app.discord.owner_id, "123456789012345678");
  EXPECT_EQ(t.log_text(), "") << "nothing is logged for a failure";
}

}  // namespace
}  // namespace tessari::accounts
