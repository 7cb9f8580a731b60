/*
 * Tests `save_storage`, which turns a typed `StorageForm` into the saved `Storage` of an `App`. It
 * checks the form, writes any typed bucket keys to the keyring, then writes the settings file, and
 * may then ask for a server restart. It also tests `folder_move_refusal`,
 * `live_folder_holds_no_clips` and `folder_missing`, which decide whether a folder form may
 * replace the folder already saved. Each test builds its own `TestApp`, so the fake keyring,
 * clock, log and settings file start empty. The failure cases check that the config in memory, the
 * settings file and the keyring are all left as they were.
 */
#include "core/storage/save_storage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/credentials/credential_entry.hpp"
#include "support/running_box.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using testing::TestApp;

const std::string plain_http =
    "A plain-http bucket cannot serve a Pass name: the player would be blocked as mixed content. "
    "Use the bucket's https address.";

// A saved folder store: only the provider and the last field, `dir`, are set. The other strings
// are empty and `force_path_style` is false.
Storage folder_at(const std::string& dir) {
  return Storage{Provider::local, "", "", "", "", false, dir};
}

// The provider arrives as text, the way a form sends it; only the folder is filled in.
StorageForm folder_form(const std::string& dir) {
  StorageForm f;
  f.provider = "local";
  f.dir = dir;
  return f;
}

// The bucket is always "clips". An empty access or secret means that key was not typed, and the
// save then leaves the stored key alone, as the second save in `ABucketStoreWithItsTypedKeys`
// shows.
StorageForm bucket_form(const std::string& provider, const std::string& endpoint,
                        const std::string& access = "", const std::string& secret = "") {
  StorageForm f;
  f.provider = provider;
  f.endpoint = endpoint;
  f.bucket = "clips";
  f.access_key.assign(access);
  f.secret_key.assign(secret);
  return f;
}

// The tests read a restart request from `supervision.after_stop` rather than watching a process.
bool restart_asked(const App& app) {
  return app.supervision.after_stop == AfterStop::restart;
}

// Both folders are trimmed of surrounding whitespace and trailing slashes, then compared byte for
// byte. There is no case folding, no swapping of separators and no collapsing of "." parts. For
// example, saved "/srv/Clips" and typed "  /srv/Clips//  " both become "/srv/Clips" and pass,
// while "/srv/./Clips" is refused.
TEST(FolderMoveRefusal, FoldersAreTrimmedAndLoseTrailingSlashesThenCompareExactly) {
  const struct {
    std::optional<Storage> saved;  // none: a bucket store
    const char* folder;
    bool refused;
  } cases[] = {
      // The Windows examples, on a system whose paths are case-sensitive and "/"-separated.
      {folder_at("D:\\Clips\\"), "d:/clips", true},
      {folder_at("D:\\Clips\\"), "D:\\Clips2", true},
      {folder_at("D:\\Clips\\"), " D:\\Clips\\ ", false},
      // The same examples as this system writes them.
      {folder_at("/srv/Clips/"), "/srv/Clips", false},
      {folder_at("/srv/Clips"), "  /srv/Clips//  ", false},
      {folder_at("/srv/Clips/"), "/srv/clips", true},
      {folder_at("/srv/Clips/"), "/srv/Clips2", true},
      {folder_at("/srv/Clips"), "/srv/Clips/sub", true},
      {folder_at("/srv/Clips"), "/srv/./Clips", true},
      {folder_at("/"), "//", false},
      // No saved folder: naming the first one, or moving from a bucket, is allowed.
      {folder_at("   "), "/anywhere", false},
      {std::nullopt, "/anywhere", false},
  };
  for (const auto& c : cases) {
    // A case with no saved store stands for a bucket store whose `dir` is empty, so there is no
    // folder to move from.
    const Storage saved =
        c.saved.value_or(Storage{Provider::r2, "https://e", "b", "", "", false, ""});
    const auto refusal = folder_move_refusal(saved, c.folder);
    // The saved and typed folders are streamed so a failing case names itself.
    EXPECT_EQ(refusal.has_value(), c.refused) << saved.dir << " -> " << c.folder;
    if (refusal) {
      EXPECT_EQ(*refusal, "move to another folder: not in this server build");
    }
  }
}

TEST(SaveStorage, AFolderStore) {
  TestApp t;
  const std::string clips = (t.app.paths.data / "Clips").string();
  std::filesystem::create_directories(clips);
  // The starting store is a bucket with a padded prefix and no folder. The first folder save is
  // therefore not a move.
  t.app.config.storage = {Provider::b2, "https://e", "b", "eu", " tessari/ ", true, ""};
  t.store(credentials::s3_access, "kept-access");
  t.app.storage.live_check = LiveCheck{admin::CheckVerdict::ok, "fine"};
  ASSERT_TRUE(save_storage(t.app, folder_form("  " + clips + "/ ")));
  // The typed folder loses its surrounding spaces but keeps its trailing slash. The bucket fields
  // are cleared, the prefix is kept trimmed to "tessari/", and `force_path_style` goes back to
  // false.
  const Storage expected{Provider::local, "", "", "", "tessari/", false, clips + "/"};
  EXPECT_EQ(t.app.config.storage, expected);
  auto saved = load_config(t.app.paths.config_file);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->storage, expected);
  // A folder save logs "(a folder)" after "saved".
  EXPECT_NE(t.log_text().find("storage: saved (a folder)\n"), std::string::npos);
  // A folder save asks for no restart, and it leaves the bucket keys and the last live check
  // untouched.
  EXPECT_FALSE(restart_asked(t.app));
  EXPECT_EQ(t.stored(credentials::s3_access), "kept-access");
  EXPECT_EQ(t.app.storage.live_check, (LiveCheck{admin::CheckVerdict::ok, "fine"}));

  // The same folder as typed again: saved as typed.
  ASSERT_TRUE(save_storage(t.app, folder_form(clips)));
  // After trimming, "clips" and "clips/" are the same folder, so the save passes and the new text
  // replaces the old one.
  EXPECT_EQ(t.app.config.storage.dir, clips);

  // Another folder, or none: refused, nothing changed.
  const Config before = t.app.config;
  // "clips2" differs from "clips" after trimming, so it counts as a move.
  EXPECT_EQ(save_storage(t.app, folder_form(clips + "2")).error(),
            "move to another folder: not in this server build");
  // A folder made only of whitespace is refused as unset.
  EXPECT_EQ(save_storage(t.app, folder_form(" \t ")).error(), "not set");
  EXPECT_EQ(t.app.config, before);
  EXPECT_EQ(load_config(t.app.paths.config_file).value(), before);
}

// A saved folder that is not there, or that its last check found the server cannot write,
// holds no clips: another folder is saved without a move, and the page is offered the Folder row.
TEST(SaveStorage, AFolderThatHoldsNoClipsCanBeLeftWithoutAMove) {
  // `there` is whether the saved folder exists on disk. `verdict` is the last live check, with
  // none meaning it was never checked. `allowed` is the expected answer of
  // `live_folder_holds_no_clips` and of saving another folder.
  const struct {
    const char* name;
    bool there;
    std::optional<StoreVerdict> verdict;
    bool allowed;
  } cases[] = {
      {"missing, never checked", false, std::nullopt, true},
      {"missing, last checked writable", false, StoreVerdict::writable, true},
      {"there, the check says not writable", true, StoreVerdict::not_writable, true},
      {"there, never checked", true, std::nullopt, false},
      {"there and writable", true, StoreVerdict::writable, false},
      {"there, the check could not tell", true, StoreVerdict::unavailable, false},
  };
  for (const auto& c : cases) {
    TestApp t;
    const std::filesystem::path saved = t.app.paths.data / "first";
    // The saved folder is created only for the cases where it is there. The next folder always
    // exists.
    if (c.there) std::filesystem::create_directories(saved);
    const std::filesystem::path next = t.app.paths.data / "next";
    std::filesystem::create_directories(next);
    t.app.config.storage = folder_at(saved.string());
    t.app.storage.live_verdict = c.verdict;
    // The flag is set to match the disk; the second part below shows the save looks at the disk
    // again itself.
    t.app.storage.live_folder_missing = !c.there;
    EXPECT_EQ(live_folder_holds_no_clips(t.app), c.allowed) << c.name;
    const Status status = save_storage(t.app, folder_form(next.string()));
    if (c.allowed) {
      EXPECT_TRUE(status) << c.name << ": " << status.error();
      EXPECT_EQ(t.app.config.storage.dir, next.string()) << c.name;
      // After the save, the flag describes the new folder, which exists.
      EXPECT_FALSE(t.app.storage.live_folder_missing) << c.name << ": the new folder is there";
    } else {
      // A folder that exists and was never checked, checked writable, or could not be checked may
      // hold clips, so the move is refused.
      EXPECT_EQ(status.error(), "move to another folder: not in this server build") << c.name;
      EXPECT_EQ(t.app.config.storage.dir, saved.string()) << c.name;
    }
  }

  // The saved folder is looked at again by the save: one removed since counts as missing.
  TestApp t;
  // "gone" does not exist when it is first saved, so the save records it as missing.
  const std::filesystem::path saved = t.app.paths.data / "gone";
  ASSERT_TRUE(save_storage(t.app, folder_form(saved.string())));
  EXPECT_TRUE(t.app.storage.live_folder_missing);
  // Once it is created, saving the same folder again clears the flag.
  std::filesystem::create_directories(saved);
  ASSERT_TRUE(save_storage(t.app, folder_form(saved.string())));
  EXPECT_FALSE(t.app.storage.live_folder_missing);
  // Now the folder exists and has no verdict, so another folder is refused.
  EXPECT_FALSE(save_storage(t.app, folder_form((t.app.paths.data / "other").string())));
  // The folder is removed without touching the flag. The next save still allows the move, so the
  // save re-checks the disk.
  std::filesystem::remove(saved);
  EXPECT_TRUE(save_storage(t.app, folder_form((t.app.paths.data / "other").string())));
}

// A blank or whitespace-only path names no folder and so is not missing. Surrounding spaces and a
// trailing slash do not make an existing folder missing.
TEST(FolderMissing, OnlyAFolderThatIsNotThereIsMissing) {
  testing::TempDir dir;
  EXPECT_FALSE(folder_missing(dir.path().string()));
  EXPECT_FALSE(folder_missing("  " + dir.path().string() + "/ "));
  EXPECT_TRUE(folder_missing((dir.path() / "nope").string()));
  EXPECT_TRUE(folder_missing("/proc/tessari-clips"));
  EXPECT_FALSE(folder_missing(""));
  EXPECT_FALSE(folder_missing("   "));
}

// `place_programs` sets up the box so a save with both keys can be ready to run.
TEST(SaveStorage, ABucketStoreWithItsTypedKeys) {
  TestApp t;
  testing::place_programs(t);
  // The provider, endpoint and access key are trimmed. The empty secret is not written, so it
  // reads back as "(none)".
  ASSERT_TRUE(save_storage(t.app, bucket_form(" s3 ", " https://s3.example ", " AKIA ", "")));
  EXPECT_EQ(t.app.config.storage,
            (Storage{Provider::s3, "https://s3.example", "clips", "", "", false, ""}));
  EXPECT_EQ(t.stored(credentials::s3_access), "AKIA");
  EXPECT_EQ(t.stored(credentials::s3_secret), "(none)");
  // Not ready to run yet (one key): no restart.
  EXPECT_FALSE(restart_asked(t.app));

  // Only the secret typed: only it is written, and now the box is ready: a restart.
  ASSERT_TRUE(save_storage(t.app, bucket_form("s3", "https://s3.example", "", "secret")));
  EXPECT_EQ(t.stored(credentials::s3_access), "AKIA");
  EXPECT_EQ(t.stored(credentials::s3_secret), "secret");
  EXPECT_TRUE(restart_asked(t.app));
  // The save logs "saved" first and the restart right after it.
  const std::string log = t.log_text();
  EXPECT_NE(log.find("storage: saved\nsupervisor: restarting on the new keys\n"), std::string::npos)
      << log;
}

// A running box with both keys, a kept store, a picked card and a next-slot key. A form with no
// keys changes only the address of the live store.
TEST(SaveStorage, AddressFieldsAloneRestartNothing) {
  TestApp t;
  testing::make_running(t);
  t.app.config.storage = {Provider::r2, "https://old", "old", "", "", false, ""};
  t.store(credentials::s3_access, "a");
  t.store(credentials::s3_secret, "s");
  t.app.config.kept = Storage{Provider::b2, "https://k", "k", "", "", false, ""};
  t.app.storage.picked_card = Storage{Provider::b2, "", "", "", "", false, ""};
  t.store(credentials::s3_access_next, "next");
  // "nonsense" is not a known provider, and the saved provider r2 stays in place, as the expected
  // result shows.
  StorageForm form = bucket_form("nonsense", "https://new");
  form.force_path_style = true;
  ASSERT_TRUE(save_storage(t.app, form));
  EXPECT_EQ(t.app.config.storage,
            (Storage{Provider::r2, "https://new", "clips", "", "", true, ""}));
  // With no keys typed there is no restart, even on a running box.
  EXPECT_FALSE(restart_asked(t.app));
  EXPECT_EQ(t.stored(credentials::s3_access), "a");
  // The kept store, the picked card and the next-slot key are untouched.
  EXPECT_TRUE(t.app.config.kept && t.app.storage.picked_card);
  EXPECT_EQ(t.stored(credentials::s3_access_next), "next");
}

TEST(SaveStorage, NoRestartDuringAnUpdateInstall) {
  TestApp t;
  testing::make_running(t);
  // The four flags put the box into the update-install state this test is named for.
  testing::set_update_flags(t.app.update, false, false, true, true);
  ASSERT_TRUE(save_storage(t.app, bucket_form("r2", "https://e", "a", "s")));
  EXPECT_EQ(t.stored(credentials::s3_secret), "s");
  EXPECT_EQ(t.app.config.storage.provider, Provider::r2);
  // Keys and settings are saved, but no restart is asked while the update installs.
  EXPECT_FALSE(restart_asked(t.app));
}

TEST(SaveStorage, APlainHttpEndpointIsRefusedBeforeAnyKeyIsWritten) {
  for (const char* endpoint :
       {"http://minio.local:9000", "HTTP://minio.local", "  http://x", "Http://x"}) {
    TestApp t;
    const Status saved = save_storage(t.app, bucket_form("other", endpoint, "a", "s"));
    ASSERT_FALSE(saved) << endpoint;
    EXPECT_EQ(saved.error(), plain_http);
    // The fake keyring counts writes: none happen, so the endpoint check comes before any key is
    // written.
    EXPECT_EQ(t.keyring->writes, 0) << endpoint;
    EXPECT_EQ(t.app.config, Config{});
    // The settings file is not even created.
    EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file));
  }
  // A folder form is never refused for its (ignored) endpoint.
  TestApp t;
  StorageForm form = folder_form("/srv/clips");
  form.endpoint = "http://x";
  EXPECT_TRUE(save_storage(t.app, form));
}

TEST(SaveStorage, ARefusingKeyringLeavesTheSettingsAsTheyWere) {
  // The expected error is the keyring's "locked" failure behind a fixed prefix.
  const std::string locked =
      "the credential store refused: Couldn't access platform secure storage: locked";
  {
    SCOPED_TRACE("the first key refused");
    TestApp t;
    // This failure applies to every keyring call, so even the first write fails.
    t.keyring->failure = credentials::keyring_no_access("locked");
    EXPECT_EQ(save_storage(t.app, bucket_form("r2", "https://e", "a", "s")).error(), locked);
    // The failure is cleared so `stored` can read the keyring again.
    t.keyring->failure.reset();
    EXPECT_EQ(t.stored(credentials::s3_access), "(none)");
    EXPECT_EQ(t.stored(credentials::s3_secret), "(none)");
    EXPECT_EQ(t.app.config, Config{});
    EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file));
  }
  {
    SCOPED_TRACE("the second key refused: the first is put back");
    TestApp t;
    t.store(credentials::s3_access, "old-access");
    t.store(credentials::s3_secret, "old-secret");
    // Only the secret entry fails, so the access key has already been overwritten by then.
    t.keyring->entry_failures["s3-secret.Tessari"] = credentials::keyring_no_access("locked");
    EXPECT_EQ(save_storage(t.app, bucket_form("r2", "https://e", "a", "s")).error(), locked);
    t.keyring->entry_failures.clear();
    // The earlier access key is written back after the secret fails.
    EXPECT_EQ(t.stored(credentials::s3_access), "old-access");
    EXPECT_EQ(t.stored(credentials::s3_secret), "old-secret");
    EXPECT_EQ(t.app.config, Config{});
    EXPECT_FALSE(std::filesystem::exists(t.app.paths.config_file));
  }
  {
    SCOPED_TRACE("a secret over the keyring's limit, no access key before");
    TestApp t;
    // A 3000-character secret, beyond the keyring's limit.
    const std::string too_long(3000, 'k');
    const Status saved = save_storage(t.app, bucket_form("r2", "https://e", "a", too_long));
    ASSERT_FALSE(saved);
    // The error must not echo the secret.
    EXPECT_EQ(saved.error().find(too_long), std::string::npos);
    EXPECT_EQ(t.stored(credentials::s3_access), "(none)");
    EXPECT_EQ(t.stored(credentials::s3_secret), "(none)");
    EXPECT_EQ(t.app.config, Config{});
  }
  {
    SCOPED_TRACE("the stored access key cannot be read before both are written");
    TestApp t;
    t.store(credentials::s3_access, "old-access");
    // Reading the stored access key fails. The save reads the old key before writing either one,
    // so nothing is written.
    t.keyring->entry_failures["s3-access.Tessari"] = credentials::keyring_no_access("locked");
    EXPECT_EQ(save_storage(t.app, bucket_form("r2", "https://e", "a", "s")).error(), locked);
    t.keyring->entry_failures.clear();
    EXPECT_EQ(t.stored(credentials::s3_access), "old-access");
    EXPECT_EQ(t.stored(credentials::s3_secret), "(none)");
  }
}

TEST(SaveStorage, KeysHeldSinceAFolderSwitchAreKeptBeforeTypedKeysTakeTheirPlace) {
  TestApp t;
  // `held` is a bucket whose keys are still in the main slots after a switch to a folder.
  Storage held{Provider::b2, "https://s3.b2.example", "old-clips", "", "", false, ""};
  t.app.config.storage = folder_at((t.dir / "home").string());
  t.app.config.held = held;
  t.store("s3-access", "held-access");
  t.store("s3-secret", "held-secret");
  // While the keyring refuses the kept slot, nothing overwrites the held keys.
  t.keyring->fail_when = [](std::string_view operation, const std::string& target) {
    return operation == "write" && target == "s3-secret-kept.Tessari"
               ? std::optional(credentials::keyring_no_access("locked"))
               : std::nullopt;
  };
  // The held keys must be copied to the kept slots before the typed keys overwrite the main slots.
  // Because that copy fails, the save stops, and the error names the held bucket and its provider.
  const Status refused = save_storage(t.app, bucket_form("r2", "https://e", "new-a", "new-s"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("the bucket keys of old-clips (Backblaze B2) are still held"),
            std::string::npos)
      << refused.error();
  EXPECT_EQ(t.stored("s3-access"), "held-access");
  EXPECT_EQ(t.stored("s3-secret"), "held-secret");
  // The main slots still hold the held keys and the store is still the folder.
  EXPECT_EQ(t.app.config.storage.provider, Provider::local);
  // Once it takes them, they are kept first, then the typed keys are written.
  t.keyring->fail_when = nullptr;
  // Once the kept slots accept the keys, `held` moves to `kept`, the old keys go to the kept
  // slots, and the typed keys go to the main slots.
  ASSERT_TRUE(save_storage(t.app, bucket_form("r2", "https://e", "new-a", "new-s")));
  EXPECT_EQ(t.app.config.kept, held);
  EXPECT_FALSE(t.app.config.held);
  EXPECT_EQ(t.stored("s3-access-kept"), "held-access");
  EXPECT_EQ(t.stored("s3-secret-kept"), "held-secret");
  EXPECT_EQ(t.stored("s3-access"), "new-a");
  EXPECT_EQ(t.stored("s3-secret"), "new-s");
}

TEST(SaveStorage, AnUnwritableSettingsFileKeepsTheSettingsInMemory) {
  TestApp t;
  testing::place_programs(t);
  // A directory is made inside the settings-file path, so writing the settings file fails with an
  // OS error.
  std::filesystem::create_directories(t.app.paths.config_file / "in-the-way");
  for (const StorageForm& form :
       {folder_form("/srv/clips"), bucket_form("b2", "https://e", "a", "s")}) {
    const Status saved = save_storage(t.app, form);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("(os error "), std::string::npos) << saved.error();
    // Neither form changes the config in memory or asks for a restart.
    EXPECT_EQ(t.app.config, Config{});
    EXPECT_FALSE(restart_asked(t.app));
  }
  // The keys were written before the settings, as the save does them.
  EXPECT_EQ(t.stored(credentials::s3_access), "a");
  // No save succeeded, so "storage: saved" is never logged.
  EXPECT_EQ(t.log_text().find("storage: saved"), std::string::npos);
}

}  // namespace
}  // namespace tessari
