// The signed self-update facility.
#include "core/update/signed_updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "core/build_settings.hpp"
#include "core/os_error.hpp"
#include "core/platform/detached_start.hpp"
#include "core/platform/file_write.hpp"
#include "core/text/unicode.hpp"
#include "core/update/https_get.hpp"
#include "core/update/manifest.hpp"
#include "core/update/minisign.hpp"
#include "core/update/version.hpp"

namespace tessari::update {

namespace {

namespace fs = std::filesystem;

std::string replace_target(std::string path, std::string_view target) {
  static constexpr std::string_view mark = "{{target}}";
  for (std::size_t at = path.find(mark); at != std::string::npos; at = path.find(mark, at)) {
    path.replace(at, mark.size(), target);
    at += target.size();
  }
  return path;
}

// A fresh folder of mode 0700 and in it, created exclusively, the installer (mode 0700).
Result<fs::path> write_installer(const fs::path& parent, std::string_view version,
                                 std::span<const std::uint8_t> bytes) {
  std::string folder_template = (parent / "tessari-update-XXXXXX").string();
  if (::mkdtemp(folder_template.data()) == nullptr) {
    return err("the installer's folder could not be made: " + last_os_error_text());
  }
  const fs::path folder(folder_template);
  const fs::path file = folder / ("tessari-desktop-" + std::string(version) + "-installer");
  auto fail = [&](std::string text) -> Result<fs::path> {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return err("the installer could not be written: " + std::move(text));
  };
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(last_os_error_text());
  Status written;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto all = platform::write_all(fd, text); !all) written = err(os_error_text(all.error()));
  if (written && ::fsync(fd) != 0) written = err(last_os_error_text());
  if (::close(fd) != 0 && written) written = err(last_os_error_text());
  if (!written) return fail(written.error());
  return file;
}

// Starts the installer apart from the application (see start_detached): it outlives the exit
// that follows.
Status start_installer(const fs::path& file, const std::vector<std::string>& args) {
  if (auto started = platform::start_detached(file, args); !started) {
    return err("the installer could not be started: " + started.error());
  }
  return {};
}

class SignedUpdater final : public UpdateFacility {
 public:
  SignedUpdater(UpdaterSettings settings, MinisignKey key)
      : settings_(std::move(settings)), key_(key) {}

  Result<std::optional<UpdateOffer>> check(
      std::optional<std::chrono::milliseconds> timeout) override {
    HttpsOptions options;
    options.ca_file = settings_.ca_file;
    options.total_timeout = timeout;
    options.connect_timeout = settings_.connect_timeout;
    if (timeout && *timeout < options.connect_timeout) options.connect_timeout = *timeout;
    options.max_bytes = manifest_max_bytes;

    std::string failures;
    for (const auto& endpoint : settings_.endpoints) {
      const std::string url = settings_.base_address + replace_target(endpoint, settings_.target);
      auto body = https_get(url, options);
      if (!body) {
        failures += (failures.empty() ? "" : "; ") + body.error();
        continue;
      }
      auto manifest = read_manifest(*body);
      if (!manifest) {
        failures += (failures.empty() ? "" : "; ") + url + ": " + manifest.error();
        continue;
      }
      if (!is_newer_version(settings_.current_version, manifest->version)) {
        return std::optional<UpdateOffer>();
      }
      std::vector<std::string> targets;
      if (!settings_.arch.empty()) targets.push_back(settings_.target + "-" + settings_.arch);
      targets.push_back(settings_.target);
      auto entry = pick_platform(*manifest, targets);
      if (!entry) return err(std::move(entry).error());
      if (!text::starts_with_ascii_nocase(entry->url, "https://")) {
        return err("the manifest's installer address is not https");
      }
      return std::optional<UpdateOffer>(
          UpdateOffer{manifest->version, std::move(entry->url), std::move(entry->signature)});
    }
    return err("no update manifest could be read: " + failures);
  }

  Result<std::vector<std::uint8_t>> download(const UpdateOffer& offer) override {
    auto signature_file = decode_base64(offer.signature);
    if (!signature_file) return err("the signature is not a minisign signature");
    auto signature = parse_signature(*signature_file);
    if (!signature) return err(std::move(signature).error());

    HttpsOptions options;
    options.ca_file = settings_.ca_file;
    options.connect_timeout = settings_.connect_timeout;
    options.stall_timeout = settings_.download_stall;
    options.max_bytes = settings_.max_installer_bytes;
    auto body = https_get(offer.url, options);
    if (!body) return err(std::move(body).error());
    std::vector<std::uint8_t> bytes(body->begin(), body->end());
    body->clear();
    body->shrink_to_fit();

    if (auto checked = verify_signature(key_, *signature, bytes); !checked)
      return err(checked.error());
    if (!trusted_comment_names(signature->trusted_comment, offer.version)) {
      return err("the signature's trusted comment does not name version " + offer.version);
    }
    return bytes;
  }

  Status install(const UpdateOffer& offer, std::span<const std::uint8_t> installer,
                 const std::function<void()>& before_exit) override {
    if (!is_version(offer.version)) return err("the offered version is not a version");
    auto file = write_installer(settings_.install_parent, offer.version, installer);
    if (!file) return err(std::move(file).error());
    if (auto started = start_installer(*file, settings_.install_args); !started) {
      std::error_code ec;
      fs::remove_all(file->parent_path(), ec);
      return started;
    }
    if (before_exit) before_exit();
    if (settings_.end_program) {
      settings_.end_program(0);
    } else {
      std::_Exit(0);
    }
    return {};
  }

 private:
  UpdaterSettings settings_;
  MinisignKey key_;
};

}  // namespace

bool trusted_comment_names(std::string_view trusted_comment, std::string_view version) {
  const std::string wanted = "version:" + std::string(version);
  std::size_t start = 0;
  while (start <= trusted_comment.size()) {
    const std::size_t end = trusted_comment.find_first_of("\t ", start);
    const std::string_view field = trusted_comment.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field == wanted) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

Result<std::shared_ptr<UpdateFacility>> build_signed_updater(UpdaterSettings settings) {
  if (!text::starts_with_ascii_nocase(settings.base_address, "https://")) {
    return err("the update host's address is not https");
  }
  auto key = parse_public_key_setting(text::trim(settings.public_key));
  if (!key) return err(std::move(key).error());
  return std::shared_ptr<UpdateFacility>(
      std::make_shared<SignedUpdater>(std::move(settings), *key));
}

UpdaterSettings application_updater_settings(const Paths& paths) {
  UpdaterSettings settings;
  settings.base_address = "https://" + std::string(build::update_host);
  settings.public_key = std::string(build::update_key);
  settings.current_version = std::string(build::version);
  struct utsname machine {};
  if (::uname(&machine) == 0) settings.arch = machine.machine;
  settings.install_parent = paths.root;
  return settings;
}

}  // namespace tessari::update
