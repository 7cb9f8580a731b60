#include "core/accounts/account_book.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/supervisor/supervisor_control.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari::admin {
namespace {

using testing::TestApp;
using Names = std::vector<std::string>;

Config saved_config(const TestApp& t) {
  auto loaded = load_config(t.app.paths.config_file);
  EXPECT_TRUE(loaded.ok());
  return loaded.ok() ? std::move(loaded).value() : Config{};
}

TEST(SyncAccounts, StoresTheListingAndMarksTheFirstAccountSeen) {
  TestApp t;
  t.app.config.drop_watch = true;
  t.app.config.drop_folder_owner = "gone";
  const std::vector<AccountRow> rows{
      {"owner", "111", 1, 0, 0}, {"plain", std::nullopt, 0, 0, 0}, {"blank_id", "", 0, 0, 0}};
  accounts::sync_accounts(t.app, rows);

  EXPECT_EQ(t.app.accounts.names, (Names{"owner", "plain", "blank_id"}));
  EXPECT_EQ(t.app.accounts.linked_accounts, (Names{"owner", "blank_id"}));
  EXPECT_EQ(t.app.discord.owner_id, "111");
  EXPECT_TRUE(t.app.config.accounts_seen);
  EXPECT_EQ(t.app.config.drop_folder_owner, "owner");
  const Config saved = saved_config(t);
  EXPECT_TRUE(saved.accounts_seen);
  EXPECT_EQ(saved.drop_folder_owner, "owner");
}

TEST(SyncAccounts, SavesNothingWhenNothingChanged) {
  TestApp t;
  const std::vector<AccountRow> rows{{"owner", std::nullopt, 0, 0, 0}};
  accounts::sync_accounts(t.app, rows);
  ASSERT_TRUE(std::filesystem::exists(t.app.paths.config_file));
  std::filesystem::remove(t.app.paths.config_file);

  accounts::sync_accounts(t.app, rows);
  // accounts_seen stays once set, also for an empty listing.
  accounts::sync_accounts(t.app, {});
  EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file));
  EXPECT_TRUE(t.app.config.accounts_seen);
  EXPECT_TRUE(t.app.accounts.names.empty());
  EXPECT_EQ(t.app.discord.owner_id, "");
}

TEST(SyncAccounts, AnEmptyFirstListingMarksNothingSavedButTheAccountsRead) {
  TestApp t;
  t.app.accounts.read = AccountsRead::failed;
  accounts::sync_accounts(t.app, {});
  EXPECT_FALSE(t.app.config.accounts_seen);
  EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file));
  // Known to be none: the page may say so.
  EXPECT_EQ(t.app.accounts.read, AccountsRead::read);
}

TEST(SyncAccounts, TheOwnersIdComesFromTheFirstRowOnly) {
  TestApp t;
  const std::vector<AccountRow> rows{{"owner", std::nullopt, 0, 0, 0}, {"other", "222", 0, 0, 0}};
  t.app.discord.owner_id = "old";
  accounts::sync_accounts(t.app, rows);
  EXPECT_EQ(t.app.discord.owner_id, "");
  EXPECT_EQ(t.app.accounts.linked_accounts, Names{"other"});
}

TEST(SyncAccounts, AnOwnerWithSpacesAroundAListedNameStaysAsStored) {
  TestApp t;
  t.app.config.accounts_seen = true;
  t.app.config.drop_watch = true;
  t.app.config.drop_folder_owner = " second ";
  const std::vector<AccountRow> rows{{"first", std::nullopt, 0, 0, 0},
                                     {"second", std::nullopt, 0, 0, 0}};
  accounts::sync_accounts(t.app, rows);
  EXPECT_EQ(t.app.config.drop_folder_owner, " second ");
  EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file));
}

TEST(SyncAccounts, AFailedSaveIsLoggedAndKeepsTheSettings) {
  TestApp t;
  // The settings' folder is a plain file, so the save cannot write.
  std::ofstream(t.dir / "plain-file") << "x";
  t.app.paths.config_file = t.dir / "plain-file" / "config.json";
  const std::vector<AccountRow> rows{{"owner", std::nullopt, 0, 0, 0}};
  accounts::sync_accounts(t.app, rows);
  EXPECT_EQ(t.app.accounts.names, Names{"owner"});
  EXPECT_FALSE(t.app.config.accounts_seen);
  EXPECT_NE(t.log_text().find("account: could not keep that an account exists: "),
            std::string::npos)
      << t.log_text();
}

constexpr std::string_view takes_over =
    "account: the first account exists; who may register takes over";

TEST(ReconcileAccounts, TheFirstAccountHandsTheServerWhoMayRegister) {
  const struct {
    const char* what;
    Registration registration;
    const char* role;
    bool ready;
    bool installing;
    bool logged;
    bool restarted;
  } cases[] = {
      {"closed", Registration::closed, "", true, false, false, false},
      {"open", Registration::open, "", true, false, true, true},
      {"members", Registration::members, "", true, false, true, true},
      {"role with an id", Registration::role, "123456789012345678", true, false, true, true},
      {"role without a valid id", Registration::role, "1234", true, false, false, false},
      {"open, not ready to run", Registration::open, "", false, false, true, false},
      {"open while an update installs", Registration::open, "", true, true, true, false},
  };
  for (const auto& c : cases) {
    TestApp t;
    if (c.ready) testing::make_ready(t, false);
    if (c.installing) testing::set_update_flags(t.app.update, false, false, true, true);
    t.app.config.registration = c.registration;
    t.app.config.registration_role = c.role;
    const std::vector<AccountRow> rows{{"owner", std::nullopt, 0, 0, 0}};
    accounts::sync_accounts(t.app, rows);

    EXPECT_TRUE(t.app.config.accounts_seen) << c.what;
    EXPECT_TRUE(saved_config(t).accounts_seen) << c.what;
    EXPECT_EQ(t.log_text().find(takes_over) != std::string::npos, c.logged) << c.what;
    EXPECT_EQ(t.restart_asked(), c.restarted) << c.what;

    // The same listing again settles nothing more.
    std::filesystem::remove(t.app.paths.config_file);
    const std::string log_before = t.log_text();
    drop_restart(t.app);
    accounts::sync_accounts(t.app, rows);
    EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file)) << c.what;
    EXPECT_EQ(t.log_text(), log_before) << c.what;
    EXPECT_FALSE(t.restart_asked()) << c.what;
  }
}

TEST(ReconcileAccounts, TheDropFolderOwnerFollowsTheListing) {
  const struct {
    const char* what;
    bool ready;
    const char* owner;
    std::vector<AccountRow> rows;
    const char* settled;
    const char* line;
    bool restarted;
  } cases[] = {
      {"the owner is gone",
       true,
       "gone",
       {{"first", std::nullopt, 0, 0, 0}, {"second", std::nullopt, 0, 0, 0}},
       "first",
       "drop folder: owned by first; the instance restarts to watch it",
       true},
      {"no account listed",
       true,
       "someone",
       {},
       "",
       "drop folder: no account owns it any more; the instance restarts without the watcher",
       true},
      {"the owner is gone, not ready",
       false,
       "gone",
       {{"first", std::nullopt, 0, 0, 0}},
       "first",
       "drop folder: owned by first; the instance restarts to watch it",
       false},
  };
  for (const auto& c : cases) {
    TestApp t;
    if (c.ready) testing::make_ready(t, false);
    t.app.config.accounts_seen = true;
    t.app.config.drop_watch = true;
    t.app.config.drop_folder_owner = c.owner;
    accounts::sync_accounts(t.app, c.rows);
    EXPECT_EQ(t.app.config.drop_folder_owner, c.settled) << c.what;
    EXPECT_EQ(saved_config(t).drop_folder_owner, c.settled) << c.what;
    EXPECT_NE(t.log_text().find(c.line), std::string::npos) << c.what << "\n" << t.log_text();
    EXPECT_EQ(t.log_text().find(takes_over), std::string::npos) << c.what;
    EXPECT_EQ(t.restart_asked(), c.restarted) << c.what;
  }
}

}  // namespace
}  // namespace tessari::admin
