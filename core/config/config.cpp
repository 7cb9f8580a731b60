// config.json: read and written through Config's description, saved through a temporary file
// and a rename.
#include "core/config/config.hpp"

#include <cerrno>
#include <system_error>

#include "core/os_error.hpp"
#include "core/platform/file_read.hpp"
#include "core/platform/file_write.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

constexpr std::string_view plain_http_refusal =
    "A plain-http bucket cannot serve a Pass name: the player would be blocked as mixed content. "
    "Use the bucket's https address.";

// Version stays 0, since it is read only for Kind::Version.
Result<void, LoadError> file_error(int error_number) {
  return err(LoadError{LoadError::Kind::FileSystem, os_error_text(error_number), 0});
}

// Flattens a LoadError to the sentence LoadError::text gives.
Status as_status(Result<void, LoadError> result) {
  if (result.ok()) return {};
  return err(result.error().text());
}

}  // namespace

std::string_view provider_name(Provider provider) {
  // Reads the same names table the JSON reader and writer use, so the shown name matches what
  // config.json holds.
  return json::name_of(provider);
}

std::string_view provider_label(Provider provider) {
  switch (provider) {
    case Provider::r2:
      return "Cloudflare R2";
    case Provider::b2:
      return "Backblaze B2";
    case Provider::s3:
      return "Amazon S3";
    case Provider::other:
      return "Another bucket";
    case Provider::local:
      return "This PC";
  }
  // Reached only for a value outside the five enumerators, which gets an empty label.
  return "";
}

std::string_view registration_name(Registration registration) {
  return json::name_of(registration);
}

bool is_cloud(Provider provider) {
  return provider != Provider::local;
}

std::string LoadError::text() const {
  switch (kind) {
    case Kind::FileSystem:
      return message;
    case Kind::Json:
      return "config.json could not be read: " + message;
    case Kind::Version:
      // Example: a file of version 2 gives "config.json is version 2; this app understands 1".
      return "config.json is version " + std::to_string(version) + "; this app understands " +
             std::to_string(supported_config_version);
  }
  return message;
}

std::string serialize_config(const Config& config) {
  // These exact bytes are what save_config writes.
  return json::to_text(config, json::Style::pretty);
}

Result<Config> parse_config_text(std::string_view text) {
  return json::from_text<Config>(text);
}

Result<Config, LoadError> load_config(const std::filesystem::path& path) {
  auto read = platform::read_whole_file(path);
  if (!read) {
    // A missing file is no error: Config's defaults come back, so the app starts from its default
    // settings.
    if (read.error() == ENOENT) return Config{};
    return err(LoadError{LoadError::Kind::FileSystem, os_error_text(read.error()), 0});
  }
  const std::string& text = *read;
  // Invalid UTF-8 is refused before parsing. As Kind::FileSystem, text() shows the message bare,
  // without the "could not be read" prefix.
  if (!text::is_valid_utf8(text)) {
    return err(LoadError{LoadError::Kind::FileSystem, "stream did not contain valid UTF-8", 0});
  }
  auto parsed = parse_config_text(text);
  if (!parsed) return err(LoadError{LoadError::Kind::Json, std::move(parsed).error(), 0});
  // Any version other than the supported one is refused, lower or higher. The message stays empty
  // and `version` carries the number found.
  if (parsed->version != supported_config_version) {
    return err(LoadError{LoadError::Kind::Version, "", parsed->version});
  }
  return std::move(parsed).value();
}

Result<void, LoadError> save_config(const std::filesystem::path& path, const Config& config) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // A folder that cannot be created stops the save before any file is written.
    if (ec) return file_error(ec.value());
  }
  // Readable by others as the file was before; no secret is ever in it.
  if (auto replaced = platform::replace_file(path, serialize_config(config), 0666); !replaced) {
    return file_error(replaced.error());
  }
  return {};
}

Status commit_config(Config& live, const std::filesystem::path& path, Config next) {
  // Saves before assigning, so on failure `live` keeps the earlier settings and memory never holds
  // a record the file lacks.
  auto saved = save_config(path, next);
  if (!saved) return err(saved.error().text());
  live = std::move(next);
  return {};
}

Status try_save_config(const std::filesystem::path& path, const Config& config) {
  return as_status(save_config(path, config));
}

Config clone_config(const Config& config) {
  // A plain copy through Config's copy constructor.
  return config;
}

Status check_config(const Storage& storage) {
  // A local store has no endpoint, so there is nothing to refuse.
  if (storage.provider == Provider::local) return {};
  const std::string_view endpoint = text::trim(storage.endpoint);
  if (text::starts_with_ascii_nocase(endpoint, "http://"))
    return err(std::string(plain_http_refusal));
  return {};
}

std::optional<Provider> parse_provider(std::string_view text) {
  const std::string_view t = text::trim(text);
  const auto& names = json::Describe<Provider>::values;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A name's position in the table is cast to the enum. That holds because r2 to local are
    // numbered 0 to 4 in the table's order. Example: "s3" at index 2 gives Provider::s3.
    if (names[i] == t) return static_cast<Provider>(i);
  }
  return std::nullopt;
}

std::optional<Provider> parse_cloud_provider(std::string_view text) {
  const auto p = parse_provider(text);
  // "local" parses but is dropped here, and unknown text also gives nullopt.
  if (p && is_cloud(*p)) return p;
  return std::nullopt;
}

}  // namespace tessari
