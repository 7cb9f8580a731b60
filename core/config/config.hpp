// The settings record Config and its file config.json: strict reader, byte-exact writer,
// the save wrappers, the plain-http refusal and the provider name parsers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tessari {

// The store kind; the codes index per-kind tables.
enum class Provider : std::uint8_t { r2 = 0, b2 = 1, s3 = 2, other = 3, local = 4 };

enum class Registration : std::uint8_t { closed = 0, open = 1, members = 2, role = 3 };

std::string_view provider_name(Provider provider);
std::string_view registration_name(Registration registration);
bool is_cloud(Provider provider);

struct Storage {
  Provider provider = Provider::r2;
  std::string endpoint;
  std::string bucket;
  std::string region;
  std::string key_prefix;
  bool force_path_style = false;
  std::string dir;

  friend bool operator==(const Storage&, const Storage&) = default;
};

struct Discord {
  std::string guild_id;
  std::string account;
  bool upload_form = true;
  bool enrich_upload = false;
  bool just_me = false;

  friend bool operator==(const Discord&, const Discord&) = default;
};

struct Updates {
  bool enabled = true;
  bool apply_automatically = true;

  friend bool operator==(const Updates&, const Updates&) = default;
};

struct Cap {
  std::uint64_t bytes = 0;
  bool hard = false;

  friend bool operator==(const Cap&, const Cap&) = default;
};

struct LastMove {
  std::string at;
  std::string from;
  std::uint64_t clips = 0;

  friend bool operator==(const LastMove&, const LastMove&) = default;
};

// Default member values are the default settings that a missing file gives.
struct Config {
  std::uint32_t version = 1;
  std::string name;
  Storage storage;
  Discord discord;
  Updates updates;
  bool keep_awake = false;
  std::string drop_folder_owner;
  bool drop_watch = false;
  bool open_hidden = true;
  std::uint16_t port = 8470;
  Cap cap;
  Registration registration = Registration::closed;
  std::string registration_role;
  LastMove last_move;
  bool accounts_seen = false;
  std::optional<Storage> kept;

  friend bool operator==(const Config&, const Config&) = default;
};

inline constexpr std::uint32_t supported_config_version = 1;

// The error of reading and of writing config.json.
struct LoadError {
  enum class Kind { FileSystem, Json, Version };
  Kind kind;
  std::string message;       // the system's text, or the reader's message
  std::uint32_t version = 0;  // the number found, for Kind::Version

  std::string text() const;
};

Result<Config, LoadError> load_config(const std::filesystem::path& path);
Result<void, LoadError> save_config(const std::filesystem::path& path, const Config& config);

// Saves `next` and, only when that succeeded, makes it the live settings.
Status commit_config(Config& live, const std::filesystem::path& path, Config next);
// Saves a borrowed record; replaces nothing.
Status try_save_config(const std::filesystem::path& path, const Config& config);

Config clone_config(const Config& config);

// Refuses a bucket store whose endpoint uses the plain-http scheme.
Status check_config(const Storage& storage);

std::optional<Provider> parse_provider(std::string_view text);
std::optional<Provider> parse_cloud_provider(std::string_view text);

// The exact text that save_config writes, and the reader on its own (no version check).
std::string serialize_config(const Config& config);
Result<Config> parse_config_text(std::string_view text);

}  // namespace tessari
