// The live store's check and the environment of a picked bucket's check.
#include "core/storage/store_checks.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/credentials/credential_entry.hpp"
#include "core/server/server_env.hpp"
#include "core/server/store_summary.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/save_storage.hpp"
#include "core/supervisor/supervisor_control.hpp"

namespace tessari {

const std::string_view check_read_nothing =
    "the check produced nothing to read; the log has the whole run";

void report_storage_check(App& app, const admin::DoctorReport& report) {
  const Provider provider = app.config.storage.provider;
  const bool local = provider == Provider::local;
  const admin::DoctorCheck* line =
      admin::worst_check_result(report.checks, local ? "store" : "bucket");
  using admin::CheckVerdict;
  LiveCheck check;
  const StoreVerdict folder =
      local ? admin::check_folder_store(report.checks) : StoreVerdict::unavailable;
  if (line != nullptr) {
    check.verdict = !local                             ? line->verdict
                    : folder == StoreVerdict::writable ? CheckVerdict::ok
                                                       : CheckVerdict::fail;
    check.message = line->detail;
  } else {
    check.verdict = CheckVerdict::fail;
    check.message =
        report.other_lines.empty() ? std::string(check_read_nothing) : report.other_lines.front();
  }
  log_line(app, local ? "storage: fs " + std::string(store_verdict_word(folder))
                      : "storage: s3 " + std::string(admin::verdict_word(check.verdict)) +
                            " \u2014 " + check.message);
  if (auto verdict = admin::store_summary(provider, report.checks)) {
    app.storage.live_verdict = *verdict;
    app.storage.live_checked_at = app.clock->clock_now_ms();
  }
  app.storage.live_check = std::move(check);
}

Result<platform::EnvMap> store_env(const Config& config, const Paths& paths,
                                   credentials::CredentialStore& store, const Storage& card,
                                   const platform::EncoderFacts& encoder) {
  auto admin = admin_env(config, paths, store, encoder);
  if (!admin) return err(admin.error().text());
  platform::EnvMap env = std::move(admin).value();
  env_insert(env, "STORAGE_BACKEND", "s3");
  env.remove("STORAGE_DIR");
  env_insert(env, "MEDIA_DELIVERY", "redirect");
  s3_env(env, "S3_", card);
  if (card.provider == Provider::other) {
    env.remove("STORAGE_PRICING");
  } else {
    env_insert(env, "STORAGE_PRICING", std::string(provider_name(card.provider)));
  }
  // A failure drops `env`, wiping the secrets already in it.
  auto access = credential_env_value(store, credentials::s3_access_next);
  if (!access) return err(access.error().text());
  env.insert_secret("S3_ACCESS_KEY", std::move(access).value());
  auto secret = credential_env_value(store, credentials::s3_secret_next);
  if (!secret) return err(secret.error().text());
  env.insert_secret("S3_SECRET_KEY", std::move(secret).value());
  return env;
}

Result<platform::Output> run_server_cli_job(const std::filesystem::path& program,
                                            const std::vector<std::string>& args,
                                            platform::EnvMap env, platform::HiddenRuns* runs) {
  return platform::run_hidden(program, args, env, runs);
}

Result<std::string> check_live_store(SharedApp& shared, const DoctorRun& doctor,
                                     const std::function<std::string(App&)>& answer) {
  std::optional<AdminCommand> server;
  std::string folder;
  {
    auto app = shared.lock();
    auto command = admin_command(*app);
    if (!command) return err(std::move(command).error());
    if (!update::installing(app->update)) request_restart(*app);
    log_line(*app, "storage: checking");
    server = std::move(command).value();
    if (app->config.storage.provider == Provider::local) folder = app->config.storage.dir;
  }
  Result<admin::DoctorReport> report = err(std::string());
  try {
    report = doctor(*server);
  } catch (const std::exception& e) {
    return err("could not run the check: " + std::string(e.what()));
  } catch (...) {
    return err(std::string("could not run the check: the check failed"));
  }
  server.reset();  // its environment's secrets are wiped here
  if (!report) return err("could not run the check: " + report.error());
  const bool missing = folder_missing(folder);
  auto app = shared.lock();
  if (!folder.empty() && app->config.storage.dir == folder) {
    app->storage.live_folder_missing = missing;
  }
  report_storage_check(*app, *report);
  return answer(*app);
}

}  // namespace tessari
