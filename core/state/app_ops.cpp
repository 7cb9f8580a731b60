// App's shared small operations.
#include "core/state/app_ops.hpp"

#include "core/config/setup_checks.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/server/companion_programs.hpp"
#include "core/server/server_env.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

void log_line(App& app, std::string_view text) {
  (void)logs::write_log(app.log, text);
}

bool secret_present(App& app, std::string_view entry) {
  auto len = app.credentials->len(entry);
  return len.ok() && *len > 0;
}

bool has_s3_keys(App& app) {
  return secret_present(app, credentials::s3_access) && secret_present(app, credentials::s3_secret);
}

Status commit_config(App& app, Config next) {
  return commit_config(app.config, app.paths.config_file, std::move(next));
}

bool ready_to_run(App& app) {
  const bool local = app.config.storage.provider == Provider::local;
  const bool store_set = store_is_configured(app.config.storage);
  const bool token = secret_present(app, credentials::pass_token);
  if (!store_set) return false;
  if (token && text::trim(app.config.name).empty()) return false;
  return local || has_s3_keys(app);
}

Result<AdminCommand> admin_command(App& app) {
  auto env = admin_env(app.config, app.paths, *app.credentials, app.gpu.admin_encoder);
  if (!env) return err(env.error().text());
  return AdminCommand{app.paths.app_dir / server_program, std::move(env).value(), app.paths.scratch,
                      app.hidden_runs};
}

Result<AdminCommand> admin_command(SharedApp& shared) {
  auto app = shared.lock();
  return admin_command(*app);
}

bool owner_still_listed(Config& config, std::span<const std::string> accounts) {
  std::string owner;
  if (config.drop_watch && !accounts.empty()) {
    const std::string_view current = text::trim(config.drop_folder_owner);
    for (const auto& name : accounts) {
      if (name == current) return false;
    }
    owner = accounts.front();
  }
  if (owner == config.drop_folder_owner) return false;
  config.drop_folder_owner = std::move(owner);
  return true;
}

}  // namespace tessari
