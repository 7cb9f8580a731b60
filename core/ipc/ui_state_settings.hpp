// The Settings screen's part of the state answer: the settings panel (values made for the page
// and the stored settings marked for it) and the Updates panel.
#pragma once

#include <string>

#include "core/config/config.hpp"
#include "core/json/record.hpp"
#include "core/state/app.hpp"
#include "core/update/update_texts.hpp"

namespace tessari {

// The settings panel: values made for the page, and the stored settings that Config's
// description marks for the page, written as they are stored.
struct UiSettings {
  Config stored;
  std::string gpu;
  std::string drop_folder;
  std::string log_folder;
  std::string app_version;
  std::string tessari_version;

  friend bool operator==(const UiSettings&, const UiSettings&) = default;
};

// `stage`: the state cell's words; `kind`: what they tell, which the page acts on.
struct UiUpdate {
  std::string stage;
  update::UpdateStage kind = update::UpdateStage::quiet;
  std::string version;
  std::string said;
  bool installable = false;
  bool available = false;

  friend bool operator==(const UiUpdate&, const UiUpdate&) = default;
};

// clang-format off

// The page's order; a setting newly marked for the page in Config's description comes last.
template <>
struct json::Describe<UiSettings> {
  static constexpr std::tuple fields = {
      json::page_setting(&UiSettings::stored, "updates_enabled"),
      json::page_setting(&UiSettings::stored, "apply_automatically"),
      json::page_setting(&UiSettings::stored, "keep_awake"),
      json::page_setting(&UiSettings::stored, "open_hidden"),
      json::field("gpu", &UiSettings::gpu),
      json::field("drop_folder", &UiSettings::drop_folder),
      json::page_setting(&UiSettings::stored, "drop_watch"),
      json::page_setting(&UiSettings::stored, "drop_owner"),
      json::field("log_folder", &UiSettings::log_folder),
      json::field("app_version", &UiSettings::app_version),
      json::field("tessari_version", &UiSettings::tessari_version),
      json::other_page_settings(&UiSettings::stored),
  };
};

template <>
struct json::Describe<UiUpdate> {
  static constexpr std::tuple fields = {
      json::field("stage", &UiUpdate::stage),
      json::field("kind", &UiUpdate::kind),
      json::field("version", &UiUpdate::version),
      json::field("said", &UiUpdate::said),
      json::field("installable", &UiUpdate::installable),
      json::field("available", &UiUpdate::available),
  };
};

// clang-format on

UiSettings build_ui_settings(const App& app);
// The Updates panel from the update state.
UiUpdate build_ui_update(const App& app);

}  // namespace tessari
