#include "core/storage/switch_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/credentials/credential_entry.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari::switch_store_test {
namespace {

using testing::TestApp;
namespace entry = credentials;

Storage a_bucket(Provider provider, std::string name) {
  Storage s;
  s.provider = provider;
  s.endpoint = "https://" + name + ".example";
  s.bucket = std::move(name);
  return s;
}

Storage a_folder(const std::filesystem::path& dir) {
  Storage s;
  s.provider = Provider::local;
  s.dir = dir.string();
  return s;
}

credentials::KeyringError locked_keyring() {
  credentials::KeyringError e;
  e.kind = credentials::KeyringError::Kind::PlatformFailure;
  e.detail = "locked";
  return e;
}

// A running box whose live store is the R2 bucket "old" with its keys.
void live_r2(TestApp& t) {
  testing::make_running(t);
  t.app.config.storage = a_bucket(Provider::r2, "old");
  t.store(entry::s3_access, "old-a");
  t.store(entry::s3_secret, "old-s");
}

TEST(SwitchStore, OnlyReadyAndCopiedStartWaiting) {
  const struct {
    MoveStage from;
    bool installing;
    MoveStage to;
  } cases[] = {
      {MoveStage::ready, false, MoveStage::waiting},
      {MoveStage::copied, false, MoveStage::waiting},
      {MoveStage::copying, false, MoveStage::copying},
      {MoveStage::incomplete, false, MoveStage::incomplete},
      {MoveStage::stopped, false, MoveStage::stopped},
      {MoveStage::none, false, MoveStage::none},
      {MoveStage::unavailable, false, MoveStage::unavailable},
      {MoveStage::copied, true, MoveStage::not_now},
      {MoveStage::dark, true, MoveStage::dark},
      {MoveStage::switched, true, MoveStage::switched},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.app.storage.move.stage = c.from;
    t.app.storage.move.said = "busy";
    t.app.storage.move.final_repeats = 2;
    t.app.storage.move.next_quiet_check = 99;
    if (c.installing) testing::set_update_flags(t.app.update, true, true, true, true);
    ASSERT_TRUE(switch_store(t.app));
    EXPECT_EQ(t.app.storage.move.stage, c.to) << move_stage_word(c.from);
    if (c.to == MoveStage::waiting) {
      EXPECT_EQ(t.app.storage.move.said, "");
      EXPECT_EQ(t.app.storage.move.final_repeats, 0u);
      EXPECT_EQ(t.app.storage.move.next_quiet_check, 0u);
    }
    EXPECT_NE(t.log_text().find("storage: switch asked for; waiting for a quiet box"),
              std::string::npos);
  }
}

TEST(SwitchStoreNow, ToAFolderKeepsTheOldBucketsKeys) {
  TestApp t;
  live_r2(t);
  t.clock->unix_ms = 59000;
  testing::write_file(t.app.paths.state / "move.manifest", "x\t1\tx\n");
  ASSERT_TRUE(switch_store_now(t.app, a_folder(t.dir / "home"), 17).ok());
  EXPECT_EQ(t.app.config.storage.provider, Provider::local);
  ASSERT_TRUE(t.app.config.kept);
  EXPECT_EQ(t.app.config.kept->bucket, "old");
  EXPECT_EQ(t.app.config.last_move, (LastMove{"1970-01-01 00:00", "r2", 17}));
  EXPECT_EQ(t.stored(entry::s3_access_kept), "old-a");
  EXPECT_EQ(t.stored(entry::s3_secret_kept), "old-s");
  EXPECT_EQ(t.stored(entry::s3_access), "(none)");
  EXPECT_EQ(t.stored(entry::s3_secret), "(none)");
  EXPECT_FALSE(std::filesystem::exists(t.app.paths.state / "move.manifest"));
  EXPECT_TRUE(t.restart_asked());
  EXPECT_NE(t.log_text().find("storage: switched; restarting on fs"), std::string::npos);
  EXPECT_NE(testing::read_file(t.app.paths.config_file).find("\"kept\""), std::string::npos);
}

TEST(SwitchStoreNow, KeysTheKeptSlotRefusesStayHeldUntilTheyCanBeKept) {
  TestApp t;
  live_r2(t);
  t.app.config.kept = a_bucket(Provider::b2, "older");
  t.store(entry::s3_access_kept, "older-a");
  t.store(entry::s3_secret_kept, "older-s");
  t.keyring->fail_when = [](std::string_view operation, const std::string& target) {
    return operation == "write" && target == "s3-secret-kept.Tessari"
               ? std::optional(locked_keyring())
               : std::nullopt;
  };
  ASSERT_TRUE(switch_store_now(t.app, a_folder(t.dir / "home"), 3).ok());
  EXPECT_EQ(t.app.config.storage.provider, Provider::local);
  EXPECT_EQ(t.app.config.kept, a_bucket(Provider::b2, "older")) << "the kept record stays true";
  EXPECT_EQ(t.app.config.held, a_bucket(Provider::r2, "old")) << "whose keys the slot holds";
  EXPECT_NE(testing::read_file(t.app.paths.config_file).find("\"held\""), std::string::npos);
  EXPECT_EQ(t.stored(entry::s3_access), "old-a") << "never shown again by the provider: kept";
  EXPECT_EQ(t.stored(entry::s3_secret), "old-s");
  EXPECT_EQ(t.stored(entry::s3_access_kept), "older-a") << "the kept slot is put back";
  EXPECT_EQ(t.stored(entry::s3_secret_kept), "older-s");
  EXPECT_NE(t.log_text().find("storage: switched to the folder; the bucket keys could not be kept"),
            std::string::npos);

  // Nothing overwrites them while the keyring still refuses: a switch to a bucket waits.
  t.store(entry::s3_access_next, "next-a");
  t.store(entry::s3_secret_next, "next-s");
  const auto refused = switch_store_now(t.app, a_bucket(Provider::s3, "new"), 3);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "the bucket keys of old (Cloudflare R2) are still held: the keyring did not take them "
            "when the folder became the store; nothing was changed: the credential store refused: "
            "Platform secure storage failure: locked");
  EXPECT_EQ(t.app.config.storage.provider, Provider::local);
  EXPECT_EQ(t.stored(entry::s3_access), "old-a");

  // Once the keyring takes them, they are kept before anything else happens.
  t.keyring->fail_when = nullptr;
  ASSERT_TRUE(settle_held_keys(t.app).ok());
  EXPECT_FALSE(t.app.config.held);
  EXPECT_EQ(t.app.config.kept, a_bucket(Provider::r2, "old"));
  EXPECT_EQ(t.stored(entry::s3_access_kept), "old-a");
  EXPECT_EQ(t.stored(entry::s3_secret_kept), "old-s");
  EXPECT_EQ(t.stored(entry::s3_access), "(none)");
  EXPECT_EQ(t.stored(entry::s3_secret), "(none)");
  EXPECT_EQ(testing::read_file(t.app.paths.config_file).find("\"held\""), std::string::npos);
  EXPECT_NE(t.log_text().find("storage: the bucket keys of old are kept now"), std::string::npos);

  TestApp half;
  live_r2(half);
  (void)half.app.credentials->remove(entry::s3_secret);
  ASSERT_TRUE(switch_store_now(half.app, a_folder(half.dir / "home"), 3).ok());
  EXPECT_FALSE(half.app.config.kept);
  EXPECT_FALSE(half.app.config.held);
  EXPECT_EQ(half.stored(entry::s3_access), "(none)") << "nothing to keep: the slot is emptied";
}

TEST(SwitchStoreNow, AKeptSlotThatCannotBeReadStopsAFolderSwitch) {
  TestApp t;
  live_r2(t);
  t.store(entry::s3_access_kept, "older-a");
  t.keyring->entry_failures["s3-secret-kept.Tessari"] = locked_keyring();
  const auto refused = switch_store_now(t.app, a_folder(t.dir / "home"), 3);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "the credential store refused: Platform secure storage failure: locked");
  EXPECT_EQ(t.app.config.storage, a_bucket(Provider::r2, "old"));
  EXPECT_EQ(t.stored(entry::s3_access), "old-a");
  EXPECT_EQ(t.stored(entry::s3_secret), "old-s");
  EXPECT_EQ(t.stored(entry::s3_access_kept), "older-a") << "never deleted on the way back";
  EXPECT_FALSE(t.restart_asked());
}

TEST(SwitchStoreNow, ToABucketMovesTheNextKeysIn) {
  TestApp t;
  testing::make_running(t);
  t.app.config.kept = a_bucket(Provider::b2, "kept");
  t.store(entry::s3_access_kept, "kept-a");
  t.store(entry::s3_secret_kept, "kept-s");
  t.store(entry::s3_access_next, "next-a");
  t.store(entry::s3_secret_next, "next-s");
  ASSERT_TRUE(switch_store_now(t.app, a_bucket(Provider::b2, "new"), 5).ok());
  EXPECT_EQ(t.app.config.storage.bucket, "new");
  EXPECT_EQ(t.stored(entry::s3_access), "next-a");
  EXPECT_EQ(t.stored(entry::s3_secret), "next-s");
  EXPECT_EQ(t.stored(entry::s3_access_next), "(none)");
  EXPECT_FALSE(t.app.config.kept) << "the kept bucket's provider is now live";
  EXPECT_EQ(t.stored(entry::s3_access_kept), "(none)");
  EXPECT_EQ(t.app.config.last_move.from, "local");

  TestApp other;
  testing::make_running(other);
  other.app.config.kept = a_bucket(Provider::b2, "kept");
  other.store(entry::s3_access_next, "n");
  other.store(entry::s3_secret_next, "n");
  ASSERT_TRUE(switch_store_now(other.app, a_bucket(Provider::r2, "new"), 5).ok());
  EXPECT_TRUE(other.app.config.kept) << "a bucket at another provider keeps the kept store";
}

TEST(SwitchStoreNow, FailuresLeaveTheOldStoreAndItsKeys) {
  {
    TestApp t;
    live_r2(t);
    t.store(entry::s3_access_next, "next-a");
    const auto code = switch_store_now(t.app, a_bucket(Provider::b2, "new"), 1);
    EXPECT_EQ(code.error(), "nothing is stored under Tessari/s3-secret-next");
    EXPECT_EQ(t.app.config.storage.bucket, "old");
    EXPECT_EQ(t.stored(entry::s3_access), "old-a");
  }
  {
    TestApp t;
    live_r2(t);
    t.store(entry::s3_access_next, "next-a");
    t.store(entry::s3_secret_next, "next-s");
    std::filesystem::create_directories(t.app.paths.config_file);  // cannot be replaced
    EXPECT_FALSE(switch_store_now(t.app, a_bucket(Provider::b2, "new"), 1).ok());
    EXPECT_EQ(t.app.config.storage.bucket, "old");
    EXPECT_EQ(t.stored(entry::s3_access), "old-a");
    EXPECT_EQ(t.stored(entry::s3_secret), "old-s");
    EXPECT_FALSE(t.restart_asked());
  }
  {
    TestApp t;
    live_r2(t);
    t.store(entry::s3_access_next, "next-a");
    t.store(entry::s3_secret_next, "next-s");
    t.keyring->entry_failures["s3-secret.Tessari"] = locked_keyring();
    EXPECT_FALSE(switch_store_now(t.app, a_bucket(Provider::b2, "new"), 1).ok());
    t.keyring->entry_failures.clear();
    EXPECT_EQ(t.stored(entry::s3_access), "old-a") << "the current slot is put back";
  }
  {
    TestApp t;
    live_r2(t);
    testing::set_update_flags(t.app.update, true, true, true, true);
    EXPECT_EQ(switch_store_now(t.app, a_folder(t.dir), 1).error(), "an update is installing");
    TestApp fresh;
    EXPECT_EQ(switch_store_now(fresh.app, std::nullopt, 1).error(), "no card is picked");
  }
}

}  // namespace
}  // namespace tessari::switch_store_test
