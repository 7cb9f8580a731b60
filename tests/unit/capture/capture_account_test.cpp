#include "core/capture/capture_account.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari::capture {
namespace {

using testing::TestApp;

Config saved_config(const TestApp& t) {
  auto loaded = load_config(t.app.paths.config_file);
  EXPECT_TRUE(loaded.ok());
  return loaded.ok() ? std::move(loaded).value() : Config{};
}

bool restart_asked(const TestApp& t) {
  return t.app.supervision.after_stop == AfterStop::restart;
}

TEST(CaptureAccount, IsStoredTrimmedAndEmptiesTheTokenList) {
  for (const char* given : {"  owner\t", "owner", "", "   ", "not an account!"}) {
    TestApp t;
    t.app.capture.account = "before";
    t.app.capture.tokens = {{"id1", "ShareX", "upload", "c", "never"}};
    set_capture_account(t.app, given);
    const std::string expected = std::string(given) == "  owner\t" ? "owner"
                                 : std::string(given) == "   "     ? ""
                                                                   : given;
    EXPECT_EQ(t.app.capture.account, expected) << given;
    EXPECT_TRUE(t.app.capture.tokens.empty()) << given;
    // Held in App only: nothing saved, nothing logged.
    EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file)) << given;
    EXPECT_EQ(t.log_text(), "") << given;
  }
}

TEST(DropWatch, SavesTheSwitchAndSettlesTheOwner) {
  const struct {
    const char* what;
    bool ready;
    bool on;
    std::vector<std::string> accounts;
    const char* owner_before;
    const char* owner_after;
    std::vector<std::string> lines;
    bool restarted;
    bool list_now;
  } cases[] = {
      {"on with accounts, ready",
       true,
       true,
       {"first", "second"},
       "",
       "first",
       {"drop folder: watch on", "drop folder: owned by first; the instance restarts to watch it"},
       true,
       false},
      {"on, the saved owner still listed",
       true,
       true,
       {"first", "second"},
       "second",
       "second",
       {"drop folder: watch on"},
       false,
       false},
      {"on with accounts, not ready",
       false,
       true,
       {"first"},
       "",
       "first",
       {"drop folder: watch on", "drop folder: owned by first; the instance restarts to watch it"},
       false,
       false},
      {"off with an owner",
       true,
       false,
       {"first"},
       "first",
       "",
       {"drop folder: watch off",
        "drop folder: no account owns it any more; the instance restarts without the watcher"},
       true,
       false},
      {"off without an owner",
       true,
       false,
       {"first"},
       "",
       "",
       {"drop folder: watch off"},
       false,
       false},
      {"on, no account known, not ready",
       false,
       true,
       {},
       "",
       "",
       {"drop folder: watch on"},
       false,
       false},
      {"on, no account known, ready",
       true,
       true,
       {},
       "",
       "",
       {"drop folder: watch on"},
       false,
       true},
  };
  for (const auto& c : cases) {
    TestApp t;
    if (c.ready) testing::make_ready(t, false);
    t.app.config.accounts_seen = true;
    t.app.config.drop_watch = !c.on;
    t.app.config.drop_folder_owner = c.owner_before;
    t.app.accounts.names = c.accounts;

    auto list_now = save_drop_watch(t.app, c.on);
    ASSERT_TRUE(list_now) << c.what << ": " << list_now.error();
    EXPECT_EQ(*list_now, c.list_now) << c.what;
    EXPECT_EQ(t.app.config.drop_watch, c.on) << c.what;
    EXPECT_EQ(t.app.config.drop_folder_owner, c.owner_after) << c.what;
    const Config saved = saved_config(t);
    EXPECT_EQ(saved.drop_watch, c.on) << c.what;
    EXPECT_EQ(saved.drop_folder_owner, c.owner_after) << c.what;
    std::string log;
    for (const auto& line : c.lines) log += line + "\n";
    EXPECT_EQ(t.log_text(), log) << c.what;
    EXPECT_EQ(restart_asked(t), c.restarted) << c.what;
  }
}

TEST(DropWatch, AFailedSaveChangesAndLogsNothing) {
  TestApp t;
  testing::make_ready(t, false);
  t.app.accounts.names = {"first"};
  std::ofstream(t.dir / "plain-file") << "x";
  t.app.paths.config_file = t.dir / "plain-file" / "config.json";
  auto list_now = save_drop_watch(t.app, true);
  ASSERT_FALSE(list_now);
  EXPECT_NE(list_now.error().find("Not a directory"), std::string::npos) << list_now.error();
  EXPECT_FALSE(t.app.config.drop_watch);
  EXPECT_EQ(t.app.config.drop_folder_owner, "");
  EXPECT_EQ(t.log_text(), "");
  EXPECT_FALSE(restart_asked(t));
}

TEST(DropWatch, NoRestartWhileAnUpdateInstalls) {
  TestApp t;
  testing::make_ready(t, false);
  testing::set_update_flags(t.app.update, false, false, true, true);
  t.app.config.accounts_seen = true;
  t.app.accounts.names = {"first"};
  ASSERT_TRUE(save_drop_watch(t.app, true));
  EXPECT_EQ(t.app.config.drop_folder_owner, "first");
  EXPECT_FALSE(restart_asked(t));
}

}  // namespace
}  // namespace tessari::capture
