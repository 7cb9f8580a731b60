// UiState: the whole state answer to the settings page, one plain record of owned texts,
// numbers, flags and lists; each record's description gives its JSON keys in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/ipc/ui_state_capture.hpp"
#include "core/ipc/ui_state_discord.hpp"
#include "core/ipc/ui_state_settings.hpp"
#include "core/ipc/ui_state_storage.hpp"
#include "core/json/record.hpp"

namespace tessari {

struct UiTray {
  std::string state;
  std::string tooltip;
  std::string icon;
  bool update_ready = false;
  bool moving = false;

  friend bool operator==(const UiTray&, const UiTray&) = default;
};

struct UiRoute {
  bool shown = false;
  std::string line;
  bool pass = false;
  bool storage = false;
  bool account = false;
  bool instance = false;

  friend bool operator==(const UiRoute&, const UiRoute&) = default;
};

struct UiPassToken {
  bool set = false;
  std::uint64_t length = 0;
  std::string attach;
  // How every Pass token begins (the build's prefix): the empty field's placeholder.
  std::string prefix;

  friend bool operator==(const UiPassToken&, const UiPassToken&) = default;
};

struct UiState {
  std::string name;
  std::string host;
  std::string public_url;
  std::string local_url;
  bool running = false;
  UiTray tray;
  UiRoute route;
  UiPassToken token;
  UiStorage storage;
  UiDiscord discord;
  UiSettings settings;
  UiUpdate update;
  UiCapture capture;
  std::vector<std::string> problems;

  friend bool operator==(const UiState&, const UiState&) = default;
};

// The JSON keys of each record, in order, one a line.
// clang-format off

template <>
struct json::Describe<UiTray> {
  static constexpr std::tuple fields = {
      json::field("state", &UiTray::state),
      json::field("tooltip", &UiTray::tooltip),
      json::field("icon", &UiTray::icon),
      json::field("update_ready", &UiTray::update_ready),
      json::field("moving", &UiTray::moving),
  };
};

template <>
struct json::Describe<UiRoute> {
  static constexpr std::tuple fields = {
      json::field("shown", &UiRoute::shown),
      json::field("line", &UiRoute::line),
      json::field("pass", &UiRoute::pass),
      json::field("storage", &UiRoute::storage),
      json::field("account", &UiRoute::account),
      json::field("instance", &UiRoute::instance),
  };
};

template <>
struct json::Describe<UiPassToken> {
  static constexpr std::tuple fields = {
      json::field("set", &UiPassToken::set),
      json::field("length", &UiPassToken::length),
      json::field("attach", &UiPassToken::attach),
      json::field("prefix", &UiPassToken::prefix),
  };
};

template <>
struct json::Describe<UiState> {
  static constexpr std::tuple fields = {
      json::field("name", &UiState::name),
      json::field("host", &UiState::host),
      json::field("public_url", &UiState::public_url),
      json::field("local_url", &UiState::local_url),
      json::field("running", &UiState::running),
      json::field("tray", &UiState::tray),
      json::field("route", &UiState::route),
      json::field("token", &UiState::token),
      json::field("storage", &UiState::storage),
      json::field("discord", &UiState::discord),
      json::field("settings", &UiState::settings),
      json::field("update", &UiState::update),
      json::field("capture", &UiState::capture),
      json::field("problems", &UiState::problems),
  };
};

// clang-format on

}  // namespace tessari
