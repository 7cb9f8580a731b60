#include "core/server/server_env.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/build_settings.hpp"
#include "core/credentials/credential_cache.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/server/admin_command.hpp"
#include "core/server/companion_programs.hpp"
#include "core/state/app_ops.hpp"
#include "support/eventually.hpp"
#include "support/fake_keyring.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using platform::EnvMap;
using platform::EnvValue;
using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries_of(const EnvMap& env) {
  Entries out;
  for (const auto& [name, value] : env) out.emplace_back(name, std::string(value.text()));
  return out;
}

std::optional<std::string> value_of(const EnvMap& env, std::string_view name) {
  const EnvValue* value = env.find(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value->text());
}

Entries sorted(Entries entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

class ServerEnvTest : public ::testing::Test {
 protected:
  ServerEnvTest() {
    auto fake = std::make_unique<credentials::FakeKeyring>();
    keyring = fake.get();
    store = std::make_unique<credentials::CredentialCache>(std::move(fake));
  }

  void put(std::string_view entry, std::string_view value) {
    ASSERT_TRUE(store->set(entry, SecretString(value)).ok());
  }

  // Lets the cache learn whether a Pass token is stored, then starts counting reads afresh,
  // so that `keyring->reads` counts the values the builder reads.
  void count_reads_from_here() {
    (void)store->len(credentials::pass_token);
    keyring->reads = 0;
    keyring->last_entry.reset();
  }

  // A configured cloud store without a Pass token.
  static Config cloud() {
    Config config;
    config.storage.provider = Provider::r2;
    config.storage.endpoint = "https://acct.r2.cloudflarestorage.com";
    config.storage.bucket = "clips";
    return config;
  }

  Result<platform::ChildCommand, EnvError> build(const Config& config) {
    return server_command(config, paths, *store, encoder);
  }

  // The environment of a command that must be built.
  EnvMap env_of(const Config& config) {
    auto command = build(config);
    EXPECT_TRUE(command.ok()) << command.error().text();
    return command.ok() ? std::move(command->env) : EnvMap{};
  }

  credentials::FakeKeyring* keyring = nullptr;
  std::unique_ptr<credentials::CredentialCache> store;
  Paths paths = paths_under("/home/u/.local/share", "/home/u", "/opt/tessari");
  platform::EncoderFacts encoder{std::nullopt, 2};
};

TEST_F(ServerEnvTest, CloudStoreWithPassTokenGivesTheWholeServeCommand) {
  put(credentials::pass_token, "tsp_abcdefghijklmnopqrstuvwx");
  put(credentials::s3_access, "AKIDEXAMPLE");
  put(credentials::s3_secret, "wJalrXUtnFEMI/K7MDENG");
  Config config = cloud();
  config.name = " mybox\u3000";
  config.storage.endpoint = " https://acct.r2.cloudflarestorage.com ";
  config.storage.bucket = "\tclips ";
  config.storage.key_prefix = " box1 ";
  config.storage.force_path_style = true;
  config.port = 9001;
  config.cap = {5000000000, true};
  config.accounts_seen = true;
  config.registration = Registration::members;
  config.drop_folder_owner = " alice ";
  config.discord.upload_form = false;
  config.discord.enrich_upload = true;
  encoder = {"cuda", 8};
  count_reads_from_here();

  auto command = build(config);
  ASSERT_TRUE(command.ok()) << command.error().text();
  EXPECT_EQ(command->program, std::filesystem::path("/opt/tessari/tessari-server.exe"));
  EXPECT_EQ(command->args, std::vector<std::string>{"serve"});
  EXPECT_EQ(command->working_folder, std::filesystem::path("/home/u/.local/share/Tessari"));
  EXPECT_TRUE(command->capture_output);

  const Entries expected = sorted({
      {"TESSARI_LISTEN", "127.0.0.1:9001"},
      {"DATA_DIR", "/home/u/.local/share/Tessari/data"},
      {"SCRATCH_DIR", "/home/u/.local/share/Tessari/scratch"},
      {"STORAGE_BACKEND", "s3"},
      {"S3_ENDPOINT", "https://acct.r2.cloudflarestorage.com"},
      {"S3_BUCKET", "clips"},
      {"S3_REGION", "auto"},
      {"S3_FORCE_PATH_STYLE", "true"},
      {"S3_KEY_PREFIX", "box1"},
      {"STORAGE_PRICING", "r2"},
      {"MEDIA_DELIVERY", "redirect"},
      {"PUBLIC_BASE_URL", "https://mybox." + std::string(build::pass_domain)},
      {"SESSION_COOKIE_NAME", "__Host-tessari_session"},
      {"TRUSTED_PROXIES", "127.0.0.1/32"},
      {"DISCORD_APP_ID", std::string(build::discord_app_id)},
      {"DISCORD_PUBLIC_KEY", std::string(build::discord_public_key)},
      {"DISCORD_BOT_TOKEN", "managed"},
      {"DISCORD_UPLOAD_FORM", "off"},
      {"DISCORD_ENRICH_UPLOAD", "on"},
      {"FFMPEG_PATH", "/opt/tessari/ffmpeg.exe"},
      {"FFPROBE_PATH", "/opt/tessari/ffprobe.exe"},
      {"JOBS_UNSTICK_AFTER", "2m"},
      {"TRANSCODE_THREADS", "4"},
      {"TRANSCODE_HWACCEL", "cuda"},
      {"DROP_FOLDER_OWNER", "alice"},
      {"STORAGE_BUDGET_BYTES", "5000000000"},
      {"STORAGE_BUDGET_HARD", "1"},
      {"REGISTRATION", "members"},
      {"S3_ACCESS_KEY", "AKIDEXAMPLE"},
      {"S3_SECRET_KEY", "wJalrXUtnFEMI/K7MDENG"},
  });
  EXPECT_EQ(entries_of(command->env), expected);
  for (const auto& [name, value] : command->env) {
    const bool key = name == "S3_ACCESS_KEY" || name == "S3_SECRET_KEY";
    EXPECT_EQ(value.kind(), key ? EnvValue::Kind::Secret : EnvValue::Kind::Plain) << name;
  }
  // The two bucket keys, and nothing else, were read.
  EXPECT_EQ(keyring->reads, 2);
}

TEST_F(ServerEnvTest, FolderStoreWithoutPassTokenReadsNoCredential) {
  put(credentials::s3_access, "AKIDEXAMPLE");
  put(credentials::s3_secret, "secret");
  Config config;
  config.storage.provider = Provider::local;
  config.storage.dir = " /srv/clips ";
  config.storage.key_prefix = "clips";
  config.storage.endpoint = "https://left.over";
  config.storage.bucket = "old";
  config.registration = Registration::open;  // no account seen yet: closed all the same
  config.discord.upload_form = false;
  config.discord.enrich_upload = true;
  config.cap = {0, true};
  count_reads_from_here();

  const Entries expected = sorted({
      {"TESSARI_LISTEN", "127.0.0.1:8470"},
      {"DATA_DIR", "/home/u/.local/share/Tessari/data"},
      {"SCRATCH_DIR", "/home/u/.local/share/Tessari/scratch"},
      {"STORAGE_BACKEND", "fs"},
      {"STORAGE_DIR", "/srv/clips"},
      {"S3_KEY_PREFIX", "clips"},
      {"STORAGE_PRICING", "local"},
      {"MEDIA_DELIVERY", "proxy"},
      {"PUBLIC_BASE_URL", "http://127.0.0.1:8470"},
      {"TRUSTED_PROXIES", "127.0.0.1/32"},
      {"FFMPEG_PATH", "/opt/tessari/ffmpeg.exe"},
      {"FFPROBE_PATH", "/opt/tessari/ffprobe.exe"},
      {"JOBS_UNSTICK_AFTER", "2m"},
      {"TRANSCODE_THREADS", "1"},
      {"REGISTRATION", "closed"},
  });
  EXPECT_EQ(entries_of(env_of(config)), expected);
  EXPECT_EQ(keyring->reads, 0);
}

TEST_F(ServerEnvTest, StoreKinds) {
  put(credentials::s3_access, "a");
  put(credentials::s3_secret, "s");
  struct Case {
    Provider provider;
    const char* backend;
    const char* delivery;
    std::optional<std::string> pricing;
    std::optional<std::string> region;  // none: no S3_ variable at all
  } cases[] = {
      {Provider::r2, "s3", "redirect", "r2", "auto"},
      {Provider::b2, "s3", "redirect", "b2", "us-west-004"},
      {Provider::s3, "s3", "redirect", "s3", "us-east-1"},
      {Provider::other, "s3", "redirect", std::nullopt, "us-east-1"},
      {Provider::local, "fs", "proxy", "local", std::nullopt},
  };
  for (const Case& c : cases) {
    Config config = cloud();
    config.storage.provider = c.provider;
    config.storage.dir = "/srv/clips";
    const EnvMap env = env_of(config);
    SCOPED_TRACE(std::string(provider_name(c.provider)));
    EXPECT_EQ(value_of(env, "STORAGE_BACKEND"), c.backend);
    EXPECT_EQ(value_of(env, "MEDIA_DELIVERY"), c.delivery);
    EXPECT_EQ(value_of(env, "STORAGE_PRICING"), c.pricing);
    EXPECT_EQ(value_of(env, "S3_REGION"), c.region);
    EXPECT_EQ(env.find("STORAGE_DIR") != nullptr, !c.region.has_value());
    std::vector<std::string> s3_names;
    for (const auto& name : env.names()) {
      if (name.starts_with("S3_")) s3_names.push_back(name);
    }
    const std::vector<std::string> all_s3 = {"S3_ACCESS_KEY",       "S3_BUCKET", "S3_ENDPOINT",
                                             "S3_FORCE_PATH_STYLE", "S3_REGION", "S3_SECRET_KEY"};
    EXPECT_EQ(s3_names, c.region ? all_s3 : std::vector<std::string>{});
  }
}

TEST(S3EndpointRegion, ProviderRules) {
  const std::string amazon(build::s3_public_domain);
  struct Case {
    Provider provider;
    std::string endpoint;
    const char* region;
    const char* expected;
  } cases[] = {
      // A stored region wins, trimmed.
      {Provider::r2, "https://x.r2.cloudflarestorage.com", " weur ", "weur"},
      {Provider::s3, "https://s3.eu-west-3." + amazon, "\teu-north-1 ", "eu-north-1"},
      {Provider::other, "https://minio.lan:9000", "garage", "garage"},
      {Provider::r2, "https://x.r2.cloudflarestorage.com", " ", "auto"},
      // Backblaze: "s3.{label}" after the last "/"; upper case is accepted.
      {Provider::b2, "https://s3.eu-central-003.backblazeb2.com", "", "eu-central-003"},
      {Provider::b2, "https://s3.eu-central-003.backblazeb2.com/", "", "us-west-004"},
      {Provider::b2, "s3.us-west-002.backblazeb2.com", "", "us-west-002"},
      {Provider::b2, "https://s3.us-east-005", "", "us-east-005"},
      {Provider::b2, "https://s3.EU-Central-003.backblazeb2.com", "", "EU-Central-003"},
      {Provider::b2, "https://s3..backblazeb2.com", "", "us-west-004"},
      {Provider::b2, "https://s3.eu_central.backblazeb2.com", "", "us-west-004"},
      {Provider::b2, "https://s3.eu-central-003:443", "", "us-west-004"},
      {Provider::b2, "https://api.backblazeb2.com", "", "us-west-004"},
      {Provider::b2, "", "", "us-west-004"},
      // Amazon: lower case only, under Amazon's domain, the first s3 label only.
      {Provider::s3, "https://s3.eu-west-3." + amazon, "", "eu-west-3"},
      {Provider::s3, "https://s3-us-west-2." + amazon, "", "us-west-2"},
      {Provider::s3, "https://s3." + amazon, "", "us-east-1"},
      {Provider::s3, "https://s3.EU-WEST-3." + amazon, "", "us-east-1"},
      {Provider::s3, "https://bucket.s3.ca-central-1." + amazon, "", "ca-central-1"},
      {Provider::s3, "s3.ap-south-1." + amazon, "", "ap-south-1"},
      {Provider::s3, "https://s3.eu-west-3." + amazon + ":443/", "", "eu-west-3"},
      {Provider::s3, "https://s3.eu-west-3." + amazon + "/bucket/", "", "us-east-1"},
      {Provider::s3, "https://s3-." + amazon, "", "us-east-1"},
      {Provider::s3, "https://s3.EU.s3.us-east-2." + amazon, "", "us-east-1"},
      {Provider::s3, "https://S3.eu-west-3." + amazon, "", "us-east-1"},
      {Provider::s3, "https://s3.eu-west-3.not" + amazon, "", "us-east-1"},
      {Provider::s3, "https://s3.eu-west-3.example.com", "", "us-east-1"},
      {Provider::s3, "https://s3.eu-west-3." + amazon + ".evil.net", "", "us-east-1"},
      {Provider::s3, "https://" + amazon, "", "us-east-1"},
      {Provider::s3, "", "", "us-east-1"},
      {Provider::other, "https://s3.eu-west-3." + amazon, "", "us-east-1"},
      {Provider::other, "https://s3.eu-central-003.backblazeb2.com", "", "us-east-1"},
  };
  for (const Case& c : cases) {
    Storage storage;
    storage.provider = c.provider;
    storage.endpoint = c.endpoint;
    storage.region = c.region;
    EXPECT_EQ(s3_endpoint_region(storage), c.expected)
        << provider_name(c.provider) << " " << c.endpoint << " [" << c.region << "]";
  }
}

TEST(RegistrationEnvValue, Choices) {
  struct Case {
    bool accounts_seen;
    Registration registration;
    const char* role;
    std::optional<std::string> expected;
  } cases[] = {
      {false, Registration::open, "", "closed"},
      {false, Registration::closed, "", "closed"},
      {false, Registration::role, "123456789012345678", "closed"},
      {true, Registration::closed, "123456789012345678", std::nullopt},
      {true, Registration::open, "", "open"},
      {true, Registration::members, "", "members"},
      {true, Registration::role, " 123456789012345678\u3000", "role:123456789012345678"},
      {true, Registration::role, "12345678901234567", "role:12345678901234567"},
      {true, Registration::role, "12345", std::nullopt},
      {true, Registration::role, "", std::nullopt},
      {true, Registration::role, "123456789012345678901", std::nullopt},
      {true, Registration::role, "12345678901234567a", std::nullopt},
  };
  for (const Case& c : cases) {
    Config config;
    config.accounts_seen = c.accounts_seen;
    config.registration = c.registration;
    config.registration_role = c.role;
    EXPECT_EQ(registration_env_value(config), c.expected)
        << c.accounts_seen << " " << registration_name(c.registration) << " " << c.role;
  }
}

TEST_F(ServerEnvTest, RegistrationReachesTheEnvironmentOnlyWithAValue) {
  put(credentials::s3_access, "a");
  put(credentials::s3_secret, "s");
  Config config = cloud();
  config.accounts_seen = true;
  config.registration = Registration::closed;
  EXPECT_EQ(value_of(env_of(config), "REGISTRATION"), std::nullopt);
  config.registration = Registration::role;
  config.registration_role = "12345";
  EXPECT_EQ(value_of(env_of(config), "REGISTRATION"), std::nullopt);
  config.registration_role = "123456789012345678";
  EXPECT_EQ(value_of(env_of(config), "REGISTRATION"), "role:123456789012345678");
}

TEST_F(ServerEnvTest, PassTokenDecidesAddressCookieAndDiscord) {
  put(credentials::s3_access, "a");
  put(credentials::s3_secret, "s");
  const std::string pass_url = "https://box." + std::string(build::pass_domain);
  struct Case {
    bool token;
    bool upload_form;
    bool enrich_upload;
    const char* url;
    std::vector<std::string> names;  // SESSION_ and DISCORD_ names
  } cases[] = {
      {false, false, true, "http://127.0.0.1:8470", {}},
      {false, true, false, "http://127.0.0.1:8470", {}},
      {true,
       true,
       false,
       pass_url.c_str(),
       {"DISCORD_APP_ID", "DISCORD_BOT_TOKEN", "DISCORD_PUBLIC_KEY", "SESSION_COOKIE_NAME"}},
      {true,
       false,
       false,
       pass_url.c_str(),
       {"DISCORD_APP_ID", "DISCORD_BOT_TOKEN", "DISCORD_PUBLIC_KEY", "DISCORD_UPLOAD_FORM",
        "SESSION_COOKIE_NAME"}},
      {true,
       true,
       true,
       pass_url.c_str(),
       {"DISCORD_APP_ID", "DISCORD_BOT_TOKEN", "DISCORD_ENRICH_UPLOAD", "DISCORD_PUBLIC_KEY",
        "SESSION_COOKIE_NAME"}},
  };
  for (const Case& c : cases) {
    if (c.token) {
      put(credentials::pass_token, "tsp_abcdefghijklmnopqrstuvwx");
    } else {
      ASSERT_TRUE(store->remove(credentials::pass_token).ok());
    }
    Config config = cloud();
    config.name = "box";
    config.discord.upload_form = c.upload_form;
    config.discord.enrich_upload = c.enrich_upload;
    const EnvMap env = env_of(config);
    std::vector<std::string> names;
    for (const auto& name : env.names()) {
      if (name.starts_with("DISCORD_") || name.starts_with("SESSION_")) names.push_back(name);
    }
    SCOPED_TRACE(::testing::Message() << c.token << c.upload_form << c.enrich_upload);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(value_of(env, "PUBLIC_BASE_URL"), c.url);
    EXPECT_EQ(value_of(env, "TRUSTED_PROXIES"), "127.0.0.1/32");
  }
}

TEST_F(ServerEnvTest, CapThreadsAndEncoder) {
  put(credentials::s3_access, "a");
  put(credentials::s3_secret, "s");
  struct Case {
    std::uint64_t bytes;
    bool hard;
    std::uint64_t processors;
    std::optional<std::string> hwaccel;
    std::optional<std::string> budget, budget_hard;
    const char* threads;
  } cases[] = {
      {0, true, 1, std::nullopt, std::nullopt, std::nullopt, "1"},
      {0, false, 3, "", std::nullopt, std::nullopt, "1"},
      {1, false, 8, "cuda", "1", std::nullopt, "4"},
      {10, true, 9, std::nullopt, "10", "1", "4"},
      {18446744073709551615u, true, 0, std::nullopt, "18446744073709551615", "1", "1"},
  };
  for (const Case& c : cases) {
    Config config = cloud();
    config.cap = {c.bytes, c.hard};
    encoder = {c.hwaccel, c.processors};
    const EnvMap env = env_of(config);
    SCOPED_TRACE(::testing::Message() << c.bytes << " " << c.hard << " " << c.processors);
    EXPECT_EQ(value_of(env, "STORAGE_BUDGET_BYTES"), c.budget);
    EXPECT_EQ(value_of(env, "STORAGE_BUDGET_HARD"), c.budget_hard);
    EXPECT_EQ(value_of(env, "TRANSCODE_THREADS"), c.threads);
    EXPECT_EQ(value_of(env, "TRANSCODE_HWACCEL"),
              c.hwaccel && !c.hwaccel->empty() ? c.hwaccel : std::nullopt);
  }
}

TEST_F(ServerEnvTest, PathsWithInvalidBytesAreGivenAsText) {
  put(credentials::s3_access, "a");
  put(credentials::s3_secret, "s");
  paths = paths_under(std::string("/home/\xff"
                                  "u"),
                      "/home/u", std::string("/opt/t\xc3"));
  const EnvMap env = env_of(cloud());
  EXPECT_EQ(value_of(env, "DATA_DIR"), "/home/\uFFFDu/Tessari/data");
  EXPECT_EQ(value_of(env, "SCRATCH_DIR"), "/home/\uFFFDu/Tessari/scratch");
  EXPECT_EQ(value_of(env, "FFMPEG_PATH"), "/opt/t\uFFFD/ffmpeg.exe");
  EXPECT_EQ(value_of(env, "FFPROBE_PATH"), "/opt/t\uFFFD/ffprobe.exe");
}

TEST_F(ServerEnvTest, MissingSettingsAreReportedBeforeAnyCredentialIsRead) {
  put(credentials::s3_access, "a");
  put(credentials::s3_secret, "s");
  struct Case {
    bool token;
    const char* name;
    Provider provider;
    const char *endpoint, *bucket, *dir;
    const char* what;
  } cases[] = {
      {true, " \u3000", Provider::r2, "", "", "", "the Pass name"},
      {true, "", Provider::local, "", "", "/srv/clips", "the Pass name"},
      {false, "", Provider::r2, "https://e", "", "", "the bucket"},
      {false, "", Provider::b2, "", "clips", "", "the bucket"},
      {false, "", Provider::s3, " ", "\t", "", "the bucket"},
      {false, "", Provider::other, "", "", "/srv/clips", "the bucket"},
      {true, "box", Provider::r2, "https://e", " ", "", "the bucket"},
      {false, "", Provider::local, "https://e", "clips", " ", "the folder"},
  };
  for (const Case& c : cases) {
    if (c.token) {
      put(credentials::pass_token, "tsp_abcdefghijklmnopqrstuvwx");
    } else {
      ASSERT_TRUE(store->remove(credentials::pass_token).ok());
    }
    Config config;
    config.name = c.name;
    config.storage.provider = c.provider;
    config.storage.endpoint = c.endpoint;
    config.storage.bucket = c.bucket;
    config.storage.dir = c.dir;
    count_reads_from_here();
    auto command = build(config);
    ASSERT_FALSE(command.ok()) << c.what;
    EXPECT_EQ(command.error(), EnvError{EnvError::Missing{c.what}});
    EXPECT_EQ(command.error().text(), std::string(c.what) + " is not set yet");
    EXPECT_EQ(keyring->reads, 0) << c.what;
    auto env = admin_env(config, paths, *store, encoder);
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error(), command.error());
  }
}

TEST_F(ServerEnvTest, CredentialFailuresStopAtTheFirst) {
  struct Case {
    std::optional<std::string> access, secret;  // raw keyring items; none: nothing stored
    bool keyring_fails;
    std::string text;
    int reads;
  } cases[] = {
      {std::nullopt, "s", false, "nothing is stored under Tessari/s3-access", 1},
      {"", "s", false, "nothing is stored under Tessari/s3-access", 1},
      {"a", std::nullopt, false, "nothing is stored under Tessari/s3-secret", 2},
      {"a", "", false, "nothing is stored under Tessari/s3-secret", 2},
      {"a", "s", true,
       credentials::refused(credentials::keyring_no_access("the keyring is locked").text()).text(),
       1},
  };
  for (const Case& c : cases) {
    keyring->items.clear();
    keyring->failure.reset();
    if (c.access) keyring->items["s3-access.Tessari"] = *c.access;
    if (c.secret) keyring->items["s3-secret.Tessari"] = *c.secret;
    count_reads_from_here();
    if (c.keyring_fails) keyring->failure = credentials::keyring_no_access("the keyring is locked");
    auto command = build(cloud());
    ASSERT_FALSE(command.ok()) << c.text;
    EXPECT_EQ(command.error(), EnvError{EnvError::Message{c.text}});
    EXPECT_EQ(command.error().text(), c.text);
    // The second key is never read once the first failed.
    EXPECT_EQ(keyring->reads, c.reads) << c.text;
    ASSERT_TRUE(keyring->last_entry.has_value());
    EXPECT_EQ(keyring->last_entry->user_name, c.reads == 1 ? "s3-access" : "s3-secret");
  }
}

TEST(AdminEnv, IsTheServeEnvironmentWithoutTheListenAddress) {
  testing::TestApp t;
  t.app.config.storage.provider = Provider::s3;
  t.app.config.storage.endpoint = "https://s3.eu-west-3.amazonaws.com";
  t.app.config.storage.bucket = "clips";
  t.app.config.name = "box";
  t.app.gpu.encoder = {std::nullopt, 2};
  t.app.gpu.admin_encoder = {std::nullopt, 2};
  t.store(credentials::pass_token, "tsp_abcdefghijklmnopqrstuvwx");
  t.store(credentials::s3_access, "AKIDEXAMPLE");
  t.store(credentials::s3_secret, "secret");

  auto served = server_command(t.app.config, t.app.paths, *t.app.credentials, t.app.gpu.encoder);
  ASSERT_TRUE(served.ok()) << served.error().text();
  auto env = admin_env(t.app.config, t.app.paths, *t.app.credentials, t.app.gpu.encoder);
  ASSERT_TRUE(env.ok()) << env.error().text();
  EXPECT_EQ(env->find("TESSARI_LISTEN"), nullptr);
  Entries expected = entries_of(served->env);
  std::erase_if(expected, [](const auto& e) { return e.first == "TESSARI_LISTEN"; });
  EXPECT_EQ(entries_of(*env), expected);
  EXPECT_EQ(env->find("S3_SECRET_KEY")->kind(), EnvValue::Kind::Secret);

  // The supervisor's own admin runs use the admin copy of the encoder facts.
  t.app.gpu.admin_encoder = {std::nullopt, 6};
  auto admin = admin_command(t.app);
  ASSERT_TRUE(admin.ok()) << admin.error();
  EXPECT_EQ(admin->program, t.app.paths.app_dir / "tessari-server.exe");
  EXPECT_EQ(admin->working_folder, t.app.paths.scratch);
  EXPECT_EQ(admin->env.find("TESSARI_LISTEN"), nullptr);
  EXPECT_EQ(value_of(admin->env, "TRANSCODE_THREADS"), "3");
  EXPECT_EQ(value_of(admin->env, "S3_REGION"), "eu-west-3");

  ASSERT_TRUE(t.app.credentials->remove(credentials::s3_secret).ok());
  auto served_again =
      server_command(t.app.config, t.app.paths, *t.app.credentials, t.app.gpu.encoder);
  auto env_again = admin_env(t.app.config, t.app.paths, *t.app.credentials, t.app.gpu.encoder);
  ASSERT_FALSE(served_again.ok());
  ASSERT_FALSE(env_again.ok());
  EXPECT_EQ(env_again.error(), served_again.error());
  EXPECT_EQ(env_again.error().text(), "nothing is stored under Tessari/s3-secret");
  auto refused = admin_command(t.app);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "nothing is stored under Tessari/s3-secret");

  t.app.config.storage.bucket = "";
  auto unset = admin_command(t.app);
  ASSERT_FALSE(unset.ok());
  EXPECT_EQ(unset.error(), "the bucket is not set yet");
}

TEST(S3Env, WritesOneStoreUnderAPrefix) {
  EnvMap env;
  env.insert_plain("S3_KEY_PREFIX", "live");
  env.insert_plain("S3_REGION", "auto");
  env.insert_secret("S3_ACCESS_KEY", SecretString("AKID"));

  Storage other;
  other.provider = Provider::other;
  other.endpoint = " https://minio.lan:9000 ";
  other.bucket = " archive ";
  other.key_prefix = " \t ";
  s3_env(env, "S3_", other);
  EXPECT_EQ(entries_of(env), (Entries{{"S3_ACCESS_KEY", "AKID"},
                                      {"S3_BUCKET", "archive"},
                                      {"S3_ENDPOINT", "https://minio.lan:9000"},
                                      {"S3_FORCE_PATH_STYLE", "false"},
                                      {"S3_REGION", "us-east-1"}}));
  EXPECT_EQ(env.find("S3_ACCESS_KEY")->kind(), EnvValue::Kind::Secret);

  Storage b2;
  b2.provider = Provider::b2;
  b2.endpoint = "https://s3.eu-central-003.backblazeb2.com";
  b2.bucket = "new";
  b2.key_prefix = " box ";
  b2.force_path_style = true;
  s3_env(env, "MIGRATE_S3_", b2);
  EXPECT_EQ(value_of(env, "MIGRATE_S3_ENDPOINT"), b2.endpoint);
  EXPECT_EQ(value_of(env, "MIGRATE_S3_BUCKET"), "new");
  EXPECT_EQ(value_of(env, "MIGRATE_S3_REGION"), "eu-central-003");
  EXPECT_EQ(value_of(env, "MIGRATE_S3_FORCE_PATH_STYLE"), "true");
  EXPECT_EQ(value_of(env, "MIGRATE_S3_KEY_PREFIX"), "box");
  EXPECT_EQ(env.size(), 10u);
  for (const auto& [name, value] : env) {
    if (name.starts_with("MIGRATE_")) {
      EXPECT_EQ(value.kind(), EnvValue::Kind::Plain) << name;
    }
  }
}

TEST(CredentialEnvValue, GivesTheStoredValue) {
  auto fake = std::make_unique<credentials::FakeKeyring>();
  fake->items["s3-access-next.Tessari"] = "AKIDNEXT";
  credentials::CredentialCache store(std::move(fake));
  auto value = credential_env_value(store, credentials::s3_access_next);
  ASSERT_TRUE(value.ok()) << value.error().text();
  EXPECT_EQ(value->expose(), "AKIDNEXT");
  auto missing = credential_env_value(store, credentials::s3_secret_next);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "nothing is stored under Tessari/s3-secret-next");
}

class CompanionProgramsTest : public ::testing::Test {
 protected:
  void file(std::string_view name) { std::ofstream(dir / name) << "x"; }

  testing::TempDir temp{"tessari-companions-test"};
  std::filesystem::path dir = temp.path();
};

TEST_F(CompanionProgramsTest, OnlyFilesCount) {
  const std::vector<std::string> all = {"tessari-server.exe", "tessari-pass-edge.exe",
                                        "cloudflared.exe", "ffmpeg.exe", "ffprobe.exe"};
  EXPECT_EQ(locate_helpers(dir), all);
  EXPECT_EQ(locate_helpers(dir / "absent"), all);

  for (const auto& name : all) file(name);
  EXPECT_EQ(locate_helpers(dir), std::vector<std::string>{});

  // A folder of that name does not count; a link to a file does, a dangling link does not.
  std::filesystem::remove(dir / "ffmpeg.exe");
  std::filesystem::create_directory(dir / "ffmpeg.exe");
  file("real-ffprobe");
  std::filesystem::remove(dir / "ffprobe.exe");
  std::filesystem::create_symlink(dir / "real-ffprobe", dir / "ffprobe.exe");
  std::filesystem::remove(dir / "tessari-server.exe");
  std::filesystem::create_symlink(dir / "gone", dir / "tessari-server.exe");
  EXPECT_EQ(locate_helpers(dir), (std::vector<std::string>{"tessari-server.exe", "ffmpeg.exe"}));
}

// Sets the folder's modification time `seconds_ago` before the real clock's now.
void age_folder(const std::filesystem::path& folder, long seconds_ago) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds_ago;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

std::uint64_t real_now_ms() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

TEST_F(CompanionProgramsTest, TheWatchAsksForANewLookExactlyWhenTheInstallFolderChanged) {
  CompanionWatch watch;
  EXPECT_FALSE(companion_programs_may_have_changed(watch, dir)) << "no look taken yet";
  // The watch's thread hears of a change a moment after it was made.
  auto told = [&] {
    return testing::eventually([&] { return companion_programs_may_have_changed(watch, dir); });
  };

  EXPECT_EQ(look_for_companion_programs(watch, dir, real_now_ms()).size(), 5u);
  EXPECT_FALSE(companion_programs_may_have_changed(watch, dir));
  // A program added, removed or put in place by a rename; each shows, and a look right after a
  // change needs no second look. What is no change is never told (checked after a change that
  // is, so that it had its chance to show).
  const std::function<void()> changes[] = {
      [&] { file("ffmpeg.exe"); },
      [&] { std::filesystem::remove(dir / "ffmpeg.exe"); },
      [&] {
        std::ofstream(temp.path().parent_path() / "tessari-companions-test-new") << "x";
        std::filesystem::rename(temp.path().parent_path() / "tessari-companions-test-new",
                                dir / "ffprobe.exe");
      },
      [&] { std::filesystem::rename(dir / "ffprobe.exe", dir / "ffprobe.old"); },
  };
  for (const auto& change : changes) {
    change();
    EXPECT_TRUE(told());
    EXPECT_TRUE(companion_programs_may_have_changed(watch, dir)) << "asked again before the look";
    look_for_companion_programs(watch, dir, real_now_ms());
    EXPECT_FALSE(companion_programs_may_have_changed(watch, dir));
  }
  // A file written in place changes no entry.
  std::ofstream(dir / "ffprobe.old") << "more";
  EXPECT_FALSE(companion_programs_may_have_changed(watch, dir));

  // Another folder put in its place: the watch follows the new one.
  const auto other = temp.path().parent_path() / (temp.path().filename().string() + "-other");
  std::filesystem::rename(dir, other);
  EXPECT_TRUE(told()) << "gone";
  std::filesystem::create_directory(dir);
  EXPECT_TRUE(companion_programs_may_have_changed(watch, dir)) << "replaced";
  EXPECT_EQ(look_for_companion_programs(watch, dir, real_now_ms()).size(), 5u);
  EXPECT_FALSE(companion_programs_may_have_changed(watch, dir));
  std::ofstream(other / "ffmpeg.exe") << "x";
  EXPECT_FALSE(companion_programs_may_have_changed(watch, dir))
      << "the old folder no longer counts";
  file("ffmpeg.exe");
  EXPECT_TRUE(told());
  std::filesystem::remove_all(other);
}

TEST_F(CompanionProgramsTest, AFolderMissingAtTheLookIsLookedForAgainOnceItIsThere) {
  // Nothing to watch: its stamp decides, and a change just before a look is asked about again
  // until the folder has settled.
  CompanionWatch watch;
  std::filesystem::remove_all(dir);
  EXPECT_EQ(look_for_companion_programs(watch, dir, real_now_ms()).size(), 5u);
  EXPECT_FALSE(companion_programs_may_have_changed(watch, dir));
  std::filesystem::create_directory(dir);
  EXPECT_TRUE(companion_programs_may_have_changed(watch, dir));
  file("ffmpeg.exe");
  EXPECT_EQ(look_for_companion_programs(watch, dir, real_now_ms()).size(),
            4u);  // watched from now on
  EXPECT_FALSE(companion_programs_may_have_changed(watch, dir));

  // The stamp alone (a watch that could not be made): a change in the tick of the look keeps
  // asking until the folder settled.
  CompanionWatch stamp_only;
  stamp_only.looked = true;
  stamp_only.stamp = platform::folder_stamp(dir);
  stamp_only.settled = false;
  EXPECT_TRUE(companion_programs_may_have_changed(stamp_only, dir));
  age_folder(dir, 60);
  stamp_only.stamp = platform::folder_stamp(dir);
  stamp_only.settled = platform::settled_stamp(*stamp_only.stamp, real_now_ms());
  EXPECT_FALSE(companion_programs_may_have_changed(stamp_only, dir));
  file("cloudflared.exe");
  age_folder(dir, 30);
  EXPECT_TRUE(companion_programs_may_have_changed(stamp_only, dir));
}

}  // namespace
}  // namespace tessari
