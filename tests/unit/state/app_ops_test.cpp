#include "core/state/app_ops.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/credentials/credential_entry.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using testing::TestApp;

TEST(ReadyToRun, NeedsAStoreANameWithATokenAndBucketKeys) {
  struct Case {
    const char* what;
    Provider provider;
    const char *endpoint, *bucket, *dir, *name;
    bool token, access, secret;
    bool ready;
  } cases[] = {
      {"folder of spaces", Provider::local, "", "", "   ", "", false, false, false, false},
      {"folder, no keys", Provider::local, "", "", "/clips", "", false, false, false, true},
      {"folder, token, no name", Provider::local, "", "", "/clips", " ", true, false, false, false},
      {"bucket, keys, no token", Provider::r2, "https://e", "b", "", "", false, true, true, true},
      {"bucket, keys, token, no name", Provider::r2, "https://e", "b", "", "", true, true, true,
       false},
      {"bucket, keys, token, name", Provider::r2, "https://e", "b", "", "box", true, true, true,
       true},
      {"bucket, access key only", Provider::b2, "https://e", "b", "", "", false, true, false,
       false},
      {"bucket without endpoint", Provider::s3, "", "b", "", "", false, true, true, false},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.app.config.storage.provider = c.provider;
    t.app.config.storage.endpoint = c.endpoint;
    t.app.config.storage.bucket = c.bucket;
    t.app.config.storage.dir = c.dir;
    t.app.config.name = c.name;
    if (c.token) t.store(credentials::pass_token, "tsp_0123456789abcdefghij");
    if (c.access) t.store(credentials::s3_access, "AKIA");
    if (c.secret) t.store(credentials::s3_secret, "s3cr3t");
    EXPECT_EQ(ready_to_run(t.app), c.ready) << c.what;
  }
}

TEST(ReadyToRun, AStoreFailureCountsAsNothingStored) {
  TestApp t;
  t.app.config.storage = {Provider::r2, "https://e", "b", "", "", false, ""};
  t.keyring->failure = credentials::keyring_failure("the service is gone");
  EXPECT_FALSE(secret_present(t.app, credentials::s3_access));
  EXPECT_FALSE(ready_to_run(t.app));
}

TEST(OwnerStillListed, SettlesTheDropFolderOwner) {
  struct Case {
    const char* what;
    bool watch;
    const char* owner;
    std::vector<std::string> accounts;
    const char* after;
    bool changed;
  } cases[] = {
      {"listed but for spaces", true, " bob ", {"alice", "bob"}, " bob ", false},
      {"not listed", true, "carol", {"alice", "bob"}, "alice", true},
      {"watch off", false, "alice", {"alice"}, "", true},
      {"watch off, no owner", false, "", {"alice"}, "", false},
      {"no accounts", true, "alice", {}, "", true},
  };
  for (const auto& c : cases) {
    Config config;
    config.drop_watch = c.watch;
    config.drop_folder_owner = c.owner;
    EXPECT_EQ(owner_still_listed(config, c.accounts), c.changed) << c.what;
    EXPECT_EQ(config.drop_folder_owner, c.after) << c.what;
  }
}

TEST(LogLine, WritesMaskedLines) {
  TestApp t;
  log_line(t.app, "token: tsp_abcdefghijklmnop stored");
  EXPECT_EQ(t.log_text(), "token: (redacted) stored\n");
}

}  // namespace
}  // namespace tessari

namespace tessari {
namespace {

TEST(AdminCommand, GivesTheProgramAndTheAdminEnvironmentOrWhatIsMissing) {
  testing::TestApp t;
  t.app.config.storage = {Provider::r2, "https://e.example", "clips", "", "", false, ""};
  t.app.gpu.admin_encoder.processors = 8;
  SharedApp missing_keys(std::move(t.app));
  auto none = admin_command(missing_keys);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "nothing is stored under Tessari/s3-access");

  testing::TestApp u;
  u.app.config.storage = {Provider::local, "", "", "", "", false, "/srv/clips"};
  SharedApp shared(std::move(u.app));
  auto found = admin_command(shared);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->program.filename(), "tessari-server.exe");
  EXPECT_EQ(found->working_folder.filename(), "scratch");
  EXPECT_EQ(found->env.find("TESSARI_LISTEN"), nullptr);
  ASSERT_NE(found->env.find("STORAGE_DIR"), nullptr);
  EXPECT_EQ(found->env.find("STORAGE_DIR")->text(), "/srv/clips");
}

}  // namespace
}  // namespace tessari
