#include "core/ipc/page_settings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ipc/command_table.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using testing::RecordingGui;
using testing::TestApp;

std::vector<std::string> keys_of(std::string_view command) {
  std::vector<std::string> keys;
  for (const ipc::ArgRule& arg : ipc::find_command(command)->args) {
    keys.emplace_back(arg.key);
    EXPECT_EQ(arg.type, ipc::ArgType::Boolean) << arg.key;
  }
  return keys;
}

// The page sends these names; they come from the settings' descriptions.
TEST(PageSettings, TheSaveCommandsTakeTheSettingsThePageSetsByTheirPageNames) {
  EXPECT_EQ(keys_of("save_settings"),
            (std::vector<std::string>{"updatesEnabled", "applyAutomatically", "keepAwake",
                                      "openHidden"}));
  EXPECT_EQ(keys_of("save_discord_switches"),
            (std::vector<std::string>{"uploadForm", "enrichUpload"}));
  static_assert(ipc::camel_case("updates_enabled").view() == "updatesEnabled");
  static_assert(ipc::camel_case("port").view() == "port");
}

// A number is read as the settings file reads it: its width and its form.
TEST(PageSettings, ANumberIsCheckedByTheStrictReader) {
  const struct {
    const char* text;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"8470", ""},
      {"65535", ""},
      {"65536", "invalid value: integer `65536`, expected u16"},
      {"1.5", "invalid type: floating point `1.5`, expected u16"},
  };
  for (const auto& c : cases) {
    const ipc::CommandArgs args(std::string(R"({"port":)") + c.text + "}");
    const ipc::ArgRule wanted[] = {
        {"port", ipc::ArgType::Number, {}, &ipc::check_setting_value<std::uint16_t>}};
    const Status checked = args.check("save_settings", wanted);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(checked) << c.text << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_NE(checked.error().find(c.refusal), std::string::npos) << checked.error();
    }
  }
}

Status save(TestApp& t, RecordingGui& gui, ipc::PagePart part, const std::string& json) {
  const ipc::CommandArgs args(json);
  const auto* entry =
      ipc::find_command(part == ipc::PagePart::discord ? "save_discord_switches" : "save_settings");
  if (Status checked = args.check(entry->name, entry->args); !checked) return checked;
  return ipc::save_page_settings(t.app, gui, part, args);
}

constexpr const char* all_on =
    R"({"updatesEnabled":true,"applyAutomatically":true,"keepAwake":true,"openHidden":true})";

TEST(PageSettings, SavesTheSettingsPanelsSwitchesAndAsksForKeepAwakeWhenItChanged) {
  const struct {
    const char* what;
    const char* json;
    std::vector<bool> keep_awake_asked;
  } cases[] = {
      {"keep-awake on", all_on, {true}},
      {"keep-awake as it was",
       R"({"updatesEnabled":false,"applyAutomatically":true,"keepAwake":false,"openHidden":false})",
       {}},
  };
  for (const auto& c : cases) {
    TestApp t;
    RecordingGui gui;
    ASSERT_TRUE(save(t, gui, ipc::PagePart::settings, c.json)) << c.what;
    EXPECT_EQ(gui.keep_awake, c.keep_awake_asked) << c.what;
    auto saved = load_config(t.app.paths.config_file);
    ASSERT_TRUE(saved) << c.what << ": saved also when nothing changed";
    EXPECT_EQ(*saved, t.app.config) << c.what;
    EXPECT_FALSE(t.restart_asked()) << c.what;
  }
  TestApp t;
  RecordingGui gui;
  ASSERT_TRUE(save(t, gui, ipc::PagePart::settings,
                   R"({"updatesEnabled":false,"applyAutomatically":true,"keepAwake":true,)"
                   R"("openHidden":false})"));
  EXPECT_FALSE(t.app.config.updates.enabled);
  EXPECT_TRUE(t.app.config.updates.apply_automatically);
  EXPECT_TRUE(t.app.config.keep_awake);
  EXPECT_FALSE(t.app.config.open_hidden);
  EXPECT_EQ(gui.keep_awake_refusals, std::vector<KeepAwakeRefusal>{KeepAwakeRefusal::logged});
}

TEST(PageSettings, AFailedSaveChangesNothingAndSetsNothingOff) {
  TestApp t;
  testing::make_ready(t, false);
  // A non-empty folder where config.json belongs makes the rename fail.
  std::filesystem::create_directories(t.app.paths.config_file / "in-the-way");
  RecordingGui gui;
  const Config before = t.app.config;
  for (const auto& [part, json] :
       {std::pair{ipc::PagePart::settings, all_on},
        std::pair{ipc::PagePart::discord, R"({"uploadForm":false,"enrichUpload":true})"}}) {
    const Status s = save(t, gui, part, json);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("(os error "), std::string::npos);
  }
  EXPECT_EQ(t.app.config, before);
  EXPECT_TRUE(gui.keep_awake.empty());
  EXPECT_FALSE(t.restart_asked());
}

TEST(PageSettings, TheDiscordSwitchesRestartOnlyWhenChangedAndReadyAndNoUpdateInstalls) {
  const char* line = "supervisor: restarting on the new Discord switches";
  const struct {
    const char* what;
    bool upload_form;
    bool enrich;
    bool ready;
    bool installing;
    bool restarted;
  } cases[] = {
      {"unchanged", true, false, true, false, false},
      {"upload form off", false, false, true, false, true},
      {"enrich on", true, true, true, false, true},
      {"both changed: one restart", false, true, true, false, true},
      {"changed, not ready", false, true, false, false, false},
      {"changed while an update installs", false, false, true, true, false},
  };
  for (const auto& c : cases) {
    TestApp t;
    RecordingGui gui;
    if (c.ready) testing::make_ready(t, false);
    if (c.installing) testing::set_update_flags(t.app.update, false, false, true, true);
    ASSERT_TRUE(t.app.config.discord.upload_form);
    ASSERT_FALSE(t.app.config.discord.enrich_upload);
    const std::string json = std::string(R"({"uploadForm":)") + (c.upload_form ? "true" : "false") +
                             R"(,"enrichUpload":)" + (c.enrich ? "true" : "false") + "}";
    ASSERT_TRUE(save(t, gui, ipc::PagePart::discord, json)) << c.what;
    const auto saved = load_config(t.app.paths.config_file);
    ASSERT_TRUE(saved.ok()) << c.what << ": saved also when unchanged";
    EXPECT_EQ(saved->discord.upload_form, c.upload_form) << c.what;
    EXPECT_EQ(saved->discord.enrich_upload, c.enrich) << c.what;
    EXPECT_EQ(t.restart_asked(), c.restarted) << c.what;
    const std::string log = t.log_text();
    std::size_t lines = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, c.restarted ? 1u : 0u) << c.what;
    EXPECT_TRUE(gui.keep_awake.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tessari
