// UiState: the whole state answer to the settings page, one plain record of owned texts,
// numbers, flags and lists; its member order is the order of its JSON keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct UiSettings {
  bool updates_enabled = false;
  bool apply_automatically = false;
  bool keep_awake = false;
  bool open_hidden = false;
  std::string gpu;
  std::string drop_folder;
  bool drop_watch = false;
  std::string drop_owner;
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

}  // namespace tessari
