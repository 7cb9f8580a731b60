// Named places and where they lead.
#include "core/ipc/open_place.hpp"

#include <filesystem>
#include <string>
#include <variant>

#include "core/build_settings.hpp"
#include "core/checks/shape_checks.hpp"
#include "core/config/config.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/server/server_env.hpp"
#include "core/state/app_ops.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

using Target = std::variant<std::string, std::filesystem::path>;

constexpr std::string_view steps_prefix = "steps:";

std::string https(std::string_view host, std::string_view path) {
  return "https://" + std::string(host) + std::string(path);
}

std::optional<std::string> setup_page(std::string_view place) {
  struct Page {
    std::string_view name, host, path;
  };
  const Page pages[] = {
      {"setup:r2-token", build::cloudflare_dash_host, "/profile/api-tokens"},
      {"setup:r2-account", build::cloudflare_dash_host, "/sign-up"},
      {"setup:r2-plan", build::cloudflare_dash_host, "/?to=/:account/r2/overview"},
      {"setup:b2-account", build::backblaze_web_host, "/sign-up/cloud-storage"},
      {"setup:b2-keys", build::backblaze_console_host, "/app_keys.htm"},
  };
  for (const auto& page : pages) {
    if (page.name == place) return https(page.host, page.path);
  }
  return std::nullopt;
}

// What the name stands for. The caller holds the lock.
Result<Target> resolve_place(std::string_view place, App& app) {
  const std::string local = "http://127.0.0.1:" + std::to_string(app.config.port);
  const std::string name(text::trim(app.config.name));
  const bool usable_name = checks::is_pass_name(name);

  if (place == "logs") return Target(app.paths.logs);
  if (place == "drop") return Target(app.paths.capture_dir);
  if (place == "local") return Target(local);
  if (place == "public") {
    if (usable_name && secret_present(app, credentials::pass_token))
      return Target(public_base_url(name));
    return Target(local);
  }
  if (place == "portal") return Target(https(build::portal_host, "/claim"));
  if (place == "web-settings") {
    if (!usable_name) return err("web-settings is not somewhere this app opens yet");
    return Target(public_base_url(name) + "/settings");
  }
  if (place.starts_with(steps_prefix)) {
    if (const auto card = parse_cloud_provider(place.substr(steps_prefix.size()))) {
      return Target(local + "/setup?view=steps&store=" + std::string(provider_name(*card)));
    }
  } else if (auto page = setup_page(place)) {
    return Target(std::move(*page));
  }
  return err(std::string(place) + " is not somewhere this app opens");
}

}  // namespace

Status open_place(std::string_view place, GuiHost& gui, SharedApp& shared) {
  auto target = [&] {
    auto app = shared.lock();
    return resolve_place(place, *app);
  }();
  if (!target) return err(std::move(target).error());
  if (const auto* url = std::get_if<std::string>(&*target)) return gui.open_url(*url);
  return gui.open_path(std::get<std::filesystem::path>(*target));
}

}  // namespace tessari
