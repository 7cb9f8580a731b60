// The migrate pass's command line and environment.
#include "core/server/migrate_command.hpp"

#include <utility>

#include "core/credentials/credential_entry.hpp"
#include "core/server/server_env.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

std::string_view destination_kind(Provider provider) {
  return provider == Provider::local ? "fs" : "s3";
}

std::vector<std::string> migrate_args(const std::filesystem::path& state_dir, std::string_view kind,
                                      bool dry_run) {
  const auto path_text = [&](std::string_view file) {
    return text::to_valid_utf8((state_dir / file).native());
  };
  std::vector<std::string> args{"admin",
                                "storage",
                                "migrate",
                                "--to",
                                std::string(kind),
                                "--manifest",
                                path_text(move_manifest_file),
                                "--stop-file",
                                path_text(move_stop_file)};
  if (dry_run) args.emplace_back("--dry-run");
  return args;
}

Result<platform::EnvMap, EnvError> migrate_env(const Config& config, const Paths& paths,
                                               credentials::CredentialStore& credentials,
                                               const platform::EncoderFacts& encoder,
                                               const Storage& picked) {
  auto base = admin_env(config, paths, credentials, encoder);
  if (!base) return err(std::move(base).error());
  platform::EnvMap env = std::move(base).value();
  if (picked.provider == Provider::local) {
    env_insert(env, "STORAGE_DIR", std::string(text::trim(picked.dir)));
    return env;
  }
  const std::string prefix = config.storage.provider == Provider::local ? "S3_" : "MIGRATE_S3_";
  s3_env(env, prefix, picked);
  // A failure drops `env`, wiping the secrets already in it.
  auto access = credential_env_value(credentials, credentials::s3_access_next);
  if (!access) return err(std::move(access).error());
  env.insert_secret(prefix + "ACCESS_KEY", std::move(access).value());
  auto secret = credential_env_value(credentials, credentials::s3_secret_next);
  if (!secret) return err(std::move(secret).error());
  env.insert_secret(prefix + "SECRET_KEY", std::move(secret).value());
  return env;
}

}  // namespace tessari
