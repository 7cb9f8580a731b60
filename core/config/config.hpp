// The settings record Config and its file config.json: each record described once for the
// strict reader and the writer, the save wrappers, the plain-http refusal and the provider names.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/result.hpp"

namespace tessari {

// The store kind; the codes index per-kind tables.
enum class Provider : std::uint8_t { r2 = 0, b2 = 1, s3 = 2, other = 3, local = 4 };

enum class Registration : std::uint8_t { closed = 0, open = 1, members = 2, role = 3 };

template <>
struct json::Describe<Provider> {
  static constexpr std::string_view name = "enum Provider";
  static constexpr std::array<std::string_view, 5> values = {"r2", "b2", "s3", "other", "local"};
};

template <>
struct json::Describe<Registration> {
  static constexpr std::string_view name = "enum Registration";
  static constexpr std::array<std::string_view, 4> values = {"closed", "open", "members", "role"};
};

std::string_view provider_name(Provider provider);
// "Cloudflare R2", "Backblaze B2", "Amazon S3", "Another bucket", "This PC".
std::string_view provider_label(Provider provider);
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

template <>
struct json::Describe<Storage> {
  static constexpr std::string_view name = "struct Storage";
  static constexpr std::tuple fields = {
      json::field("provider", &Storage::provider),
      json::field("endpoint", &Storage::endpoint),
      json::field("bucket", &Storage::bucket),
      json::field("region", &Storage::region),
      json::field("key_prefix", &Storage::key_prefix),
      json::field("force_path_style", &Storage::force_path_style),
      json::field("dir", &Storage::dir).or_default(),
  };
};

struct Discord {
  std::string guild_id;
  std::string account;
  bool upload_form = true;
  bool enrich_upload = false;
  bool just_me = false;

  friend bool operator==(const Discord&, const Discord&) = default;
};

template <>
struct json::Describe<Discord> {
  static constexpr std::string_view name = "struct Discord";
  static constexpr std::tuple fields = {
      json::field("guild_id", &Discord::guild_id).page("guild_id"),
      json::field("account", &Discord::account).page("account"),
      json::field("upload_form", &Discord::upload_form)
          .or_default()
          .page("upload_form")
          .set_by_page(),
      json::field("enrich_upload", &Discord::enrich_upload)
          .or_default()
          .page("enrich_upload")
          .set_by_page(),
      json::field("just_me", &Discord::just_me).or_default().page("just_me"),
  };
};

struct Updates {
  bool enabled = true;
  bool apply_automatically = true;

  friend bool operator==(const Updates&, const Updates&) = default;
};

template <>
struct json::Describe<Updates> {
  static constexpr std::string_view name = "struct Updates";
  static constexpr std::tuple fields = {
      json::field("enabled", &Updates::enabled).page("updates_enabled").set_by_page(),
      json::field("apply_automatically", &Updates::apply_automatically)
          .page("apply_automatically")
          .set_by_page(),
  };
};

struct Cap {
  std::uint64_t bytes = 0;
  bool hard = false;

  friend bool operator==(const Cap&, const Cap&) = default;
};

template <>
struct json::Describe<Cap> {
  static constexpr std::string_view name = "struct Cap";
  static constexpr std::tuple fields = {
      json::field("bytes", &Cap::bytes),
      json::field("hard", &Cap::hard),
  };
};

struct LastMove {
  std::string at;
  std::string from;
  std::uint64_t clips = 0;

  friend bool operator==(const LastMove&, const LastMove&) = default;
};

template <>
struct json::Describe<LastMove> {
  static constexpr std::string_view name = "struct LastMove";
  static constexpr std::tuple fields = {
      json::field("at", &LastMove::at),
      json::field("from", &LastMove::from),
      json::field("clips", &LastMove::clips),
  };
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
  // The bucket that was live before a switch to a folder whose keys the kept slot could not
  // take: they are still in the current slot, until they can be kept.
  std::optional<Storage> held;

  friend bool operator==(const Config&, const Config&) = default;
};

// config.json in key order. A setting marked with .page(name) is shown to the settings page as
// it is stored, under that name (see UiSettings); one also marked .set_by_page() is set by the
// page's save_settings under the same name (see core/ipc/page_settings.hpp). The Discord
// record's settings are shown, and its switches set, on the Discord screen.
template <>
struct json::Describe<Config> {
  static constexpr std::string_view name = "struct Config";
  static constexpr auto unknown_keys = json::UnknownKeys::Refuse;
  static constexpr std::tuple fields = {
      json::field("version", &Config::version),
      json::field("name", &Config::name),
      json::field("storage", &Config::storage),
      json::field("discord", &Config::discord).shown_apart(),
      json::field("updates", &Config::updates),
      json::field("keep_awake", &Config::keep_awake).page("keep_awake").set_by_page(),
      json::field("drop_folder_owner", &Config::drop_folder_owner).page("drop_owner"),
      json::field("drop_watch", &Config::drop_watch).or_default().page("drop_watch"),
      json::field("open_hidden", &Config::open_hidden)
          .or_default()
          .page("open_hidden")
          .set_by_page(),
      json::field("port", &Config::port),
      json::dropped("copy"),  // accepted where a file holds it, never written
      json::field("cap", &Config::cap).or_default(),
      json::field("registration", &Config::registration).or_default(),
      json::field("registration_role", &Config::registration_role).omit_when_empty(),
      json::field("last_move", &Config::last_move).or_default(),
      json::field("accounts_seen", &Config::accounts_seen).or_default(),
      json::field("kept", &Config::kept).omit_when_empty(),
      json::field("held", &Config::held).omit_when_empty(),
  };
};

inline constexpr std::uint32_t supported_config_version = 1;

// The error of reading and of writing config.json.
struct LoadError {
  enum class Kind { FileSystem, Json, Version };
  Kind kind;
  std::string message;        // the system's text, or the reader's message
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
