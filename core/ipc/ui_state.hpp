// UiState: the whole state answer to the settings page, one plain record of owned texts,
// numbers, flags and lists; each record's description gives its JSON keys in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.hpp"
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

struct UiCheck {
  std::string verdict;
  std::string message;

  friend bool operator==(const UiCheck&, const UiCheck&) = default;
};

struct UiProviderCard {
  std::string id;
  std::string label;
  std::string hint;
  std::string steps;
  std::string consequence;

  friend bool operator==(const UiProviderCard&, const UiProviderCard&) = default;
};

struct UiLive {
  std::string provider;
  std::string label;
  std::string bucket;
  bool keys_set = false;
  std::string free;
  std::uint64_t clips = 0;
  std::string size;
  std::string checked_ago;
  std::string verdict;
  std::string change;

  friend bool operator==(const UiLive&, const UiLive&) = default;
};

struct UiPicked {
  std::string provider;
  std::string label;
  std::string to;
  std::string endpoint;
  std::string bucket;
  std::string key_prefix;
  bool force_path_style = false;
  std::string folder;
  bool keys_set = false;
  std::string check;
  std::string free;
  std::string needed;
  std::string said;

  friend bool operator==(const UiPicked&, const UiPicked&) = default;
};

struct UiKept {
  std::string provider;
  std::string label;
  std::string endpoint;
  std::string bucket;
  bool force_path_style = false;
  bool keys_set = false;

  friend bool operator==(const UiKept&, const UiKept&) = default;
};

struct UiMove {
  std::string stage;
  std::uint64_t plan_clips = 0;
  std::string plan_size;
  std::uint64_t clips_done = 0;
  std::uint64_t clips_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::string done_size;
  std::string total_size;
  std::uint64_t pct = 0;
  std::uint64_t failed_clips = 0;
  std::string failed_why;
  std::uint64_t new_clips = 0;
  std::uint64_t already_clips = 0;
  std::string said;
  std::string last_move;
  std::string old_store;
  std::uint64_t old_clips = 0;

  friend bool operator==(const UiMove&, const UiMove&) = default;
};

struct UiCap {
  std::uint64_t bytes = 0;
  std::uint64_t gb = 0;
  bool hard = false;
  std::uint64_t used_bytes = 0;
  std::string used;
  std::string cap;
  std::uint64_t pct = 0;
  bool saved = false;

  friend bool operator==(const UiCap&, const UiCap&) = default;
};

struct UiSetup {
  std::string provider;
  std::string state;
  std::string said;
  bool deleted = false;
  bool unanswered = false;

  friend bool operator==(const UiSetup&, const UiSetup&) = default;
};

struct UiStorage {
  std::string provider;
  std::string endpoint;
  std::string bucket;
  std::string region;
  std::string key_prefix;
  bool force_path_style = false;
  std::string dir;
  bool keys_set = false;
  std::optional<UiCheck> check;
  std::vector<UiProviderCard> providers;
  std::string walks_read;
  UiLive live;
  std::optional<UiPicked> picked;
  std::optional<UiKept> kept;
  UiMove move;
  UiCap cap;
  std::string registration;
  std::string registration_role;
  UiSetup setup;

  friend bool operator==(const UiStorage&, const UiStorage&) = default;
};

struct UiDiscord {
  std::string guild_id;
  std::string account;
  bool available = false;
  std::vector<std::string> accounts;
  bool upload_form = false;
  bool enrich_upload = false;
  std::string bound;
  std::string state;
  std::string owner_id;
  std::string owner_said;
  bool owner_refused = false;
  bool just_me = false;
  std::vector<std::string> linked_accounts;

  friend bool operator==(const UiDiscord&, const UiDiscord&) = default;
};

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

struct UiUpdate {
  std::string stage;
  std::string version;
  std::string said;
  bool installable = false;
  bool available = false;

  friend bool operator==(const UiUpdate&, const UiUpdate&) = default;
};

struct UiUploadToken {
  std::string id;
  std::string name;
  std::string scopes;
  std::string created;
  std::string last_used;

  friend bool operator==(const UiUploadToken&, const UiUploadToken&) = default;
};

struct UiCapture {
  std::string account;
  std::string sharex_file;
  std::string obs_folder;
  std::string encoder;
  std::vector<UiUploadToken> tokens;

  friend bool operator==(const UiCapture&, const UiCapture&) = default;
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
struct json::Describe<UiCheck> {
  static constexpr std::tuple fields = {
      json::field("verdict", &UiCheck::verdict),
      json::field("message", &UiCheck::message),
  };
};

template <>
struct json::Describe<UiProviderCard> {
  static constexpr std::tuple fields = {
      json::field("id", &UiProviderCard::id),
      json::field("label", &UiProviderCard::label),
      json::field("hint", &UiProviderCard::hint),
      json::field("steps", &UiProviderCard::steps),
      json::field("consequence", &UiProviderCard::consequence),
  };
};

template <>
struct json::Describe<UiLive> {
  static constexpr std::tuple fields = {
      json::field("provider", &UiLive::provider),
      json::field("label", &UiLive::label),
      json::field("bucket", &UiLive::bucket),
      json::field("keys_set", &UiLive::keys_set),
      json::field("free", &UiLive::free),
      json::field("clips", &UiLive::clips),
      json::field("size", &UiLive::size),
      json::field("checked_ago", &UiLive::checked_ago),
      json::field("verdict", &UiLive::verdict),
      json::field("change", &UiLive::change),
  };
};

template <>
struct json::Describe<UiPicked> {
  static constexpr std::tuple fields = {
      json::field("provider", &UiPicked::provider),
      json::field("label", &UiPicked::label),
      json::field("to", &UiPicked::to),
      json::field("endpoint", &UiPicked::endpoint),
      json::field("bucket", &UiPicked::bucket),
      json::field("key_prefix", &UiPicked::key_prefix),
      json::field("force_path_style", &UiPicked::force_path_style),
      json::field("folder", &UiPicked::folder),
      json::field("keys_set", &UiPicked::keys_set),
      json::field("check", &UiPicked::check),
      json::field("free", &UiPicked::free),
      json::field("needed", &UiPicked::needed),
      json::field("said", &UiPicked::said),
  };
};

template <>
struct json::Describe<UiKept> {
  static constexpr std::tuple fields = {
      json::field("provider", &UiKept::provider),
      json::field("label", &UiKept::label),
      json::field("endpoint", &UiKept::endpoint),
      json::field("bucket", &UiKept::bucket),
      json::field("force_path_style", &UiKept::force_path_style),
      json::field("keys_set", &UiKept::keys_set),
  };
};

template <>
struct json::Describe<UiMove> {
  static constexpr std::tuple fields = {
      json::field("stage", &UiMove::stage),
      json::field("plan_clips", &UiMove::plan_clips),
      json::field("plan_size", &UiMove::plan_size),
      json::field("clips_done", &UiMove::clips_done),
      json::field("clips_total", &UiMove::clips_total),
      json::field("bytes_done", &UiMove::bytes_done),
      json::field("bytes_total", &UiMove::bytes_total),
      json::field("done_size", &UiMove::done_size),
      json::field("total_size", &UiMove::total_size),
      json::field("pct", &UiMove::pct),
      json::field("failed_clips", &UiMove::failed_clips),
      json::field("failed_why", &UiMove::failed_why),
      json::field("new_clips", &UiMove::new_clips),
      json::field("already_clips", &UiMove::already_clips),
      json::field("said", &UiMove::said),
      json::field("last_move", &UiMove::last_move),
      json::field("old_store", &UiMove::old_store),
      json::field("old_clips", &UiMove::old_clips),
  };
};

template <>
struct json::Describe<UiCap> {
  static constexpr std::tuple fields = {
      json::field("bytes", &UiCap::bytes),
      json::field("gb", &UiCap::gb),
      json::field("hard", &UiCap::hard),
      json::field("used_bytes", &UiCap::used_bytes),
      json::field("used", &UiCap::used),
      json::field("cap", &UiCap::cap),
      json::field("pct", &UiCap::pct),
      json::field("saved", &UiCap::saved),
  };
};

template <>
struct json::Describe<UiSetup> {
  static constexpr std::tuple fields = {
      json::field("provider", &UiSetup::provider),
      json::field("state", &UiSetup::state),
      json::field("said", &UiSetup::said),
      json::field("deleted", &UiSetup::deleted),
      json::field("unanswered", &UiSetup::unanswered),
  };
};

template <>
struct json::Describe<UiStorage> {
  static constexpr std::tuple fields = {
      json::field("provider", &UiStorage::provider),
      json::field("endpoint", &UiStorage::endpoint),
      json::field("bucket", &UiStorage::bucket),
      json::field("region", &UiStorage::region),
      json::field("key_prefix", &UiStorage::key_prefix),
      json::field("force_path_style", &UiStorage::force_path_style),
      json::field("dir", &UiStorage::dir),
      json::field("keys_set", &UiStorage::keys_set),
      json::field("check", &UiStorage::check),
      json::field("providers", &UiStorage::providers),
      json::field("walks_read", &UiStorage::walks_read),
      json::field("live", &UiStorage::live),
      json::field("picked", &UiStorage::picked),
      json::field("kept", &UiStorage::kept),
      json::field("move", &UiStorage::move),
      json::field("cap", &UiStorage::cap),
      json::field("registration", &UiStorage::registration),
      json::field("registration_role", &UiStorage::registration_role),
      json::field("setup", &UiStorage::setup),
  };
};

template <>
struct json::Describe<UiDiscord> {
  static constexpr std::tuple fields = {
      json::field("guild_id", &UiDiscord::guild_id),
      json::field("account", &UiDiscord::account),
      json::field("available", &UiDiscord::available),
      json::field("accounts", &UiDiscord::accounts),
      json::field("upload_form", &UiDiscord::upload_form),
      json::field("enrich_upload", &UiDiscord::enrich_upload),
      json::field("bound", &UiDiscord::bound),
      json::field("state", &UiDiscord::state),
      json::field("owner_id", &UiDiscord::owner_id),
      json::field("owner_said", &UiDiscord::owner_said),
      json::field("owner_refused", &UiDiscord::owner_refused),
      json::field("just_me", &UiDiscord::just_me),
      json::field("linked_accounts", &UiDiscord::linked_accounts),
  };
};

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
      json::field("version", &UiUpdate::version),
      json::field("said", &UiUpdate::said),
      json::field("installable", &UiUpdate::installable),
      json::field("available", &UiUpdate::available),
  };
};

template <>
struct json::Describe<UiUploadToken> {
  static constexpr std::tuple fields = {
      json::field("id", &UiUploadToken::id),
      json::field("name", &UiUploadToken::name),
      json::field("scopes", &UiUploadToken::scopes),
      json::field("created", &UiUploadToken::created),
      json::field("last_used", &UiUploadToken::last_used),
  };
};

template <>
struct json::Describe<UiCapture> {
  static constexpr std::tuple fields = {
      json::field("account", &UiCapture::account),
      json::field("sharex_file", &UiCapture::sharex_file),
      json::field("obs_folder", &UiCapture::obs_folder),
      json::field("encoder", &UiCapture::encoder),
      json::field("tokens", &UiCapture::tokens),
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
