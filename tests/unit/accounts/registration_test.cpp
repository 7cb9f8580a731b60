#include "core/accounts/registration.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/server/server_env.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari::accounts {
namespace {

using testing::TestApp;

constexpr const char* bad_choice = "that is not a choice of who may register";
constexpr const char* bad_role = "that is not a Discord role id: 17 to 20 digits, nothing else";
constexpr const char* registration_restart_line = "supervisor: restarting on who may register";

TEST(SaveRegistration, TakesTheFourChoicesAndARoleId) {
  const struct {
    const char* mode;
    const char* role;
    Registration saved;
    const char* saved_role;
  } cases[] = {
      {"closed", "", Registration::closed, ""},
      {"  open ", "", Registration::open, ""},
      {"members", "123456789012345678", Registration::members, ""},
      {"role", "12345678901234567", Registration::role, "12345678901234567"},
      {"role", "12345678901234567890", Registration::role, "12345678901234567890"},
      {"role", "  123456789012345678\n", Registration::role, "123456789012345678"},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.app.config.registration = Registration::role;
    t.app.config.registration_role = "999999999999999999";
    ASSERT_TRUE(save_registration(t.app, c.mode, c.role).ok()) << c.mode << c.role;
    EXPECT_EQ(t.app.config.registration, c.saved) << c.mode;
    EXPECT_EQ(t.app.config.registration_role, c.saved_role) << c.mode;
    const auto saved = load_config(t.app.paths.config_file);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->registration, c.saved) << c.mode;
    EXPECT_EQ(saved->registration_role, c.saved_role) << c.mode;
  }
}

TEST(SaveRegistration, RefusesBadChoicesAndRoleIdsAndSavesNothing) {
  const struct {
    const char* mode;
    const char* role;
    const char* sentence;
  } cases[] = {
      {"Open", "", bad_choice},
      {"anyone", "", bad_choice},
      {"", "", bad_choice},
      {"role", "", bad_role},
      {"role", "1234567890123456", bad_role},                    // 16 digits
      {"role", "123456789012345678901", bad_role},               // 21 digits
      {"role", "12345678901234567a", bad_role},                  // a letter
      {"role", "abcdefghijklmnopq", bad_role},                   // letters
      {"role", "1234567890 1234567", bad_role},                  // a space inside
      {"role", "１２３４５６７８９０１２３４５６７", bad_role},  // full-width digits
  };
  for (const auto& c : cases) {
    TestApp t;
    testing::make_ready(t, false);
    const auto saved = save_registration(t.app, c.mode, c.role);
    ASSERT_FALSE(saved.ok()) << c.mode << " " << c.role;
    EXPECT_EQ(saved.error(), c.sentence) << c.mode << " " << c.role;
    EXPECT_EQ(t.app.config.registration, Registration::closed);
    EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file)) << c.mode << " " << c.role;
    EXPECT_FALSE(t.restart_asked());
    EXPECT_EQ(t.log_text().find(registration_restart_line), std::string::npos);
  }
}

TEST(SaveRegistration, RestartsOnlyWhenChangedAndReadyAndNoUpdateInstalls) {
  const struct {
    const char* what;
    const char* mode;
    const char* role;
    bool ready;
    bool installing;
    bool restarted;
  } cases[] = {
      {"a new choice", "open", "", true, false, true},
      {"the same choice", "role", "111111111111111111", true, false, false},
      {"the same role id with spaces", "role", " 111111111111111111 ", true, false, false},
      {"another role id", "role", "222222222222222222", true, false, true},
      {"a new choice, not ready", "open", "", false, false, false},
      {"a new choice while an update installs", "members", "", true, true, false},
  };
  for (const auto& c : cases) {
    TestApp t;
    if (c.ready) testing::make_ready(t, false);
    if (c.installing) testing::set_update_flags(t.app.update, false, false, true, true);
    t.app.config.registration = Registration::role;
    t.app.config.registration_role = "111111111111111111";
    ASSERT_TRUE(save_registration(t.app, c.mode, c.role).ok()) << c.what;
    // Saved in every case, changed or not.
    EXPECT_TRUE(std::filesystem::exists(t.app.paths.config_file)) << c.what;
    EXPECT_EQ(t.restart_asked(), c.restarted) << c.what;
    EXPECT_EQ(t.log_text().find(registration_restart_line) != std::string::npos, c.restarted)
        << c.what;
  }
}

TEST(SaveRegistration, BeforeTheFirstAccountTheServerIsStillToldClosed) {
  TestApp t;
  testing::make_ready(t, false);
  ASSERT_TRUE(save_registration(t.app, "open", "").ok());
  EXPECT_TRUE(t.restart_asked());
  EXPECT_EQ(registration_env_value(t.app.config), "closed");
  t.app.config.accounts_seen = true;
  EXPECT_EQ(registration_env_value(t.app.config), "open");
}

TEST(SaveRegistration, AFailedSaveIsTheAnswerAndNothingRestarts) {
  TestApp t;
  testing::make_ready(t, false);
  std::ofstream(t.dir / "plain-file") << "x";
  t.app.paths.config_file = t.dir / "plain-file" / "config.json";
  const auto saved = save_registration(t.app, "open", "");
  ASSERT_FALSE(saved.ok());
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(t.app.config.registration, Registration::closed);
  EXPECT_FALSE(t.restart_asked());
}

}  // namespace
}  // namespace tessari::accounts
