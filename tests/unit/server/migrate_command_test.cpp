#include "core/server/migrate_command.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "support/test_app.hpp"

namespace tessari::migrate_command_test {
namespace {

std::optional<std::string> env_value(const platform::EnvMap& env, std::string_view name) {
  const platform::EnvValue* value = env.find(name);
  return value ? std::optional<std::string>(value->text()) : std::nullopt;
}

TEST(MigrateArgs, WordsInOrderWithTheStateFolder) {
  const std::filesystem::path state = "/data/Tessari/state";
  const std::vector<std::string> real = {"admin",
                                         "storage",
                                         "migrate",
                                         "--to",
                                         "s3",
                                         "--manifest",
                                         "/data/Tessari/state/move.manifest",
                                         "--stop-file",
                                         "/data/Tessari/state/move.stop"};
  EXPECT_EQ(migrate_args(state, "s3", false), real);
  std::vector<std::string> dry = real;
  dry[4] = "fs";
  dry.emplace_back("--dry-run");
  EXPECT_EQ(migrate_args(state, "fs", true), dry);
  EXPECT_EQ(destination_kind(Provider::local), "fs");
  for (Provider p : {Provider::r2, Provider::b2, Provider::s3, Provider::other}) {
    EXPECT_EQ(destination_kind(p), "s3");
  }
  const auto odd = migrate_args(std::filesystem::path("/tmp/\xff"), "fs", false);
  EXPECT_EQ(odd[6], "/tmp/\xef\xbf\xbd/move.manifest") << "unrepresentable bytes are replaced";
}

Storage bucket(Provider provider, std::string endpoint, std::string name, std::string prefix = {}) {
  Storage s;
  s.provider = provider;
  s.endpoint = std::move(endpoint);
  s.bucket = std::move(name);
  s.key_prefix = std::move(prefix);
  return s;
}

Storage folder(std::string dir) {
  Storage s;
  s.provider = Provider::local;
  s.dir = std::move(dir);
  return s;
}

TEST(MigrateEnv, SourceIsTheLiveStoreAndTheDestinationHasItsOwnNames) {
  using Want = std::vector<std::pair<std::string, std::optional<std::string>>>;
  const struct {
    const char* what;
    Storage live;
    Storage picked;
    Want want;
  } cases[] = {
      {"folder to bucket: the S3_ names",
       folder("/clips"),
       bucket(Provider::b2, " https://s3.eu.backblazeb2.com ", "mine"),
       {{"STORAGE_BACKEND", "fs"},
        {"STORAGE_DIR", "/clips"},
        {"S3_ENDPOINT", "https://s3.eu.backblazeb2.com"},
        {"S3_BUCKET", "mine"},
        {"S3_FORCE_PATH_STYLE", "false"},
        {"S3_ACCESS_KEY", "next-access"},
        {"S3_SECRET_KEY", "next-secret"},
        {"S3_KEY_PREFIX", std::nullopt},
        {"MIGRATE_S3_BUCKET", std::nullopt}}},
      {"bucket to bucket: the MIGRATE_S3_ names beside the live ones",
       bucket(Provider::r2, "https://a.r2.cloudflarestorage.com", "old"),
       bucket(Provider::other, "https://minio.lan", "new", "tenant/"),
       {{"STORAGE_BACKEND", "s3"},
        {"S3_BUCKET", "old"},
        {"S3_ACCESS_KEY", "live-access"},
        {"S3_SECRET_KEY", "live-secret"},
        {"MIGRATE_S3_ENDPOINT", "https://minio.lan"},
        {"MIGRATE_S3_BUCKET", "new"},
        {"MIGRATE_S3_KEY_PREFIX", "tenant/"},
        {"MIGRATE_S3_FORCE_PATH_STYLE", "false"},
        {"MIGRATE_S3_ACCESS_KEY", "next-access"},
        {"MIGRATE_S3_SECRET_KEY", "next-secret"}}},
      {"bucket to folder: STORAGE_DIR is the destination",
       bucket(Provider::r2, "https://a.r2.cloudflarestorage.com", "old"),
       folder("  /home/me/clips \t"),
       {{"STORAGE_BACKEND", "s3"},
        {"STORAGE_DIR", "/home/me/clips"},
        {"S3_BUCKET", "old"},
        {"S3_ACCESS_KEY", "live-access"},
        {"MIGRATE_S3_BUCKET", std::nullopt}}},
  };
  for (const auto& c : cases) {
    testing::TestApp t;
    t.store(credentials::s3_access, "live-access");
    t.store(credentials::s3_secret, "live-secret");
    t.store(credentials::s3_access_next, "next-access");
    t.store(credentials::s3_secret_next, "next-secret");
    Config config;
    config.storage = c.live;
    auto env = migrate_env(config, t.app.paths, *t.app.credentials, {}, c.picked);
    ASSERT_TRUE(env.ok()) << c.what << ": " << env.error().text();
    for (const auto& [name, value] : c.want) {
      EXPECT_EQ(env_value(*env, name), value) << c.what << ": " << name;
    }
    const auto* access = env->find(
        config.storage.provider == Provider::local ? "S3_ACCESS_KEY" : "MIGRATE_S3_ACCESS_KEY");
    if (c.picked.provider != Provider::local) {
      ASSERT_NE(access, nullptr) << c.what;
      EXPECT_EQ(access->kind(), platform::EnvValue::Kind::Secret) << c.what;
    }
  }
}

TEST(MigrateEnv, MissingKeysAreTheFailure) {
  testing::TestApp t;
  Config config;
  config.storage = folder("/clips");
  const Storage picked = bucket(Provider::r2, "https://a.r2.cloudflarestorage.com", "b");

  auto none = migrate_env(config, t.app.paths, *t.app.credentials, {}, picked);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "nothing is stored under Tessari/s3-access-next");
  EXPECT_EQ(t.keyring->last_entry->target_name.find("s3-secret-next"), std::string::npos)
      << "the secret is not read after the access key failed";

  t.store(credentials::s3_access_next, "a");
  t.store(credentials::s3_secret_next, "");
  auto empty = migrate_env(config, t.app.paths, *t.app.credentials, {}, picked);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "nothing is stored under Tessari/s3-secret-next");

  Config live_bucket;
  live_bucket.storage = bucket(Provider::r2, "https://a.r2.cloudflarestorage.com", "b");
  auto live = migrate_env(live_bucket, t.app.paths, *t.app.credentials, {}, folder("/x"));
  ASSERT_FALSE(live.ok());
  EXPECT_EQ(live.error().text(), "nothing is stored under Tessari/s3-access");

  auto to_folder = migrate_env(config, t.app.paths, *t.app.credentials, {}, folder(""));
  ASSERT_TRUE(to_folder.ok()) << "a folder destination never reads the next keys";
  EXPECT_EQ(env_value(*to_folder, "STORAGE_DIR"), "");
}

}  // namespace
}  // namespace tessari::migrate_command_test
