// The storage commands against the real keyring (the private session of with_keyring.sh) and
// the stand-in server's check of the live store, scripted through its control file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/credentials/credential_cache.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/dispatcher.hpp"
#include "core/ipc/runtime.hpp"
#include "core/storage/save_storage.hpp"
#include "core/storage/store_checks.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/standin_server_files.hpp"
#include "support/test_app.hpp"
#include "unit/ipc/call_harness.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The shared prefix "CANARY" is what the leak checks search for in state, logs, config and server
// records; any hit there means a key escaped the keyring and the server's environment.
const std::string canary_access = "CANARY-ACCESS-c41d7e";
const std::string canary_secret = "CANARY-SECRET-9e0b3a";

// The value stored under `entry`, asked of the keyring through a fresh cache.
std::string in_keyring(std::string_view entry) {
  auto store = credentials::new_credential_cache();
  auto got = store->get(entry);
  // get yields an expected holding an optional secret, so all three outcomes become one comparable
  // string: an error as "(error) " plus its text, an absent entry as "(none)", a present one as
  // its exposed text.
  if (!got) return "(error) " + got.error().text();
  return *got ? std::string((**got).expose()) : "(none)";
}

class StorageWithKeyring : public ::testing::Test {
 protected:
  // All four S3 entries are cleared first so leftovers in the same keyring session cannot satisfy
  // an expectation; a removal's result is ignored because the entry may simply not exist.
  StorageWithKeyring() {
    t_.app.credentials = credentials::new_credential_cache();
    for (const std::string_view entry :
         {credentials::s3_access, credentials::s3_secret, credentials::s3_access_kept,
          credentials::s3_secret_kept}) {
      (void)t_.app.credentials->remove(entry);
    }
    testing::place_programs(t_);
    fs::remove(paths_.app_dir / "tessari-server.exe");
    fs::copy_file(fs::path(TESSARI_STANDINS_DIR) / "tessari-server.exe",
                  paths_.app_dir / "tessari-server.exe");
  }
  ~StorageWithKeyring() override {
    // A fresh cache is used because start() may already have moved t_.app, with its credentials,
    // into shared_.
    auto store = credentials::new_credential_cache();
    for (const std::string_view entry :
         {credentials::s3_access, credentials::s3_secret, credentials::s3_access_kept,
          credentials::s3_secret_kept}) {
      (void)store->remove(entry);
    }
  }

  // Must run after a test has finished preparing t_.app (config, kept keys), since the App is
  // moved into SharedApp here and t_.app is not used afterwards.
  void start() {
    shared_ = std::make_unique<SharedApp>(std::move(t_.app));
    dispatcher_ = std::make_unique<ipc::Dispatcher>(
        *shared_, gui_, runtime_, [](App& app) { return build_ui_state_json(app); });
  }
  // Dispatches as the "main" window, waits for the resolver to answer, then copies ok and json
  // while holding the answer's mutex.
  std::pair<bool, std::string> call(const std::string& name, const std::string& args = "{}") {
    testing::Answer answer;
    dispatcher_->dispatch_command("main", name, args, answer.resolver());
    EXPECT_TRUE(answer.wait()) << name;
    std::lock_guard lock(answer.mutex);
    return {answer.ok, answer.json};
  }
  void doctor(const json& section) {
    testing::write_server_admin_control(paths_.app_dir, {{"doctor", section}});
  }
  // The live store's check word and status after a Check.
  std::pair<std::string, std::string> check() {
    // The live verdict comes from storage.live.verdict and the status from storage.check.verdict,
    // or "(none)" when storage.check is null.
    const auto [ok, state] = call("check_storage");
    EXPECT_TRUE(ok) << state;
    const json ui = json::parse(state);
    return {ui["storage"]["live"]["verdict"].get<std::string>(),
            ui["storage"]["check"].is_null()
                ? "(none)"
                : ui["storage"]["check"]["verdict"].get<std::string>()};
  }
  std::vector<json> records() { return testing::server_runs(paths_.app_dir); }
  std::string log() { return testing::read_file(paths_.logs / "tessari-app.log"); }

  testing::TestApp t_;
  // Declared after t_, so it is copied from an already built app and stays usable after start()
  // moves that app away.
  Paths paths_ = t_.app.paths;
  std::unique_ptr<SharedApp> shared_;
  testing::RecordingGui gui_;
  Runtime runtime_{2};
  std::unique_ptr<ipc::Dispatcher> dispatcher_;
};

TEST_F(StorageWithKeyring, ABucketHomeKeepsItsKeysInTheKeyringOnly) {
  start();
  const std::string form = R"({"form":{"provider":"b2","endpoint":"https://s3.b2.example",)"
                           R"("bucket":"clips","region":"","key_prefix":"",)"
                           R"("force_path_style":false,"access_key":")" +
                           canary_access + R"(","secret_key":")" + canary_secret + "\"}}";
  const auto [saved, state] = call("save_storage", form);
  ASSERT_TRUE(saved) << state;
  EXPECT_EQ(in_keyring(credentials::s3_access), canary_access);
  EXPECT_EQ(in_keyring(credentials::s3_secret), canary_secret);
  EXPECT_TRUE(json::parse(state)["storage"]["keys_set"].get<bool>());

  // Every verdict of a bucket line, as the stand-in answers it.
  const struct {
    const char* scripted;
    const char* verdict;
    const char* status;
  } words[] = {
      {"ok", "reachable", "ok"},
      {"warn", "reachable", "warn"},
      {"skip", "unavailable", "skip"},
      {"not writable", "not writable", "FAIL"},
      {"denied", "denied", "FAIL"},
      {"timeout", "timeout", "FAIL"},
      {"unreachable", "unreachable", "FAIL"},
      {"bucket missing", "bucket missing", "FAIL"},
      {"unavailable", "unavailable", "FAIL"},
  };
  for (const auto& w : words) {
    doctor({{"bucket", w.scripted}});
    EXPECT_EQ(check(), std::make_pair(std::string(w.verdict), std::string(w.status))) << w.scripted;
  }
  // The keys reached the server only through its environment.
  const std::vector<json> runs = records();
  ASSERT_FALSE(runs.empty());
  // Each run record's "env" is a list of variable names only, so the key names can be found
  // without their values appearing.
  const auto& names = runs.back()["env"];
  EXPECT_NE(std::find(names.begin(), names.end(), "S3_ACCESS_KEY"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "S3_SECRET_KEY"), names.end());
  // The state after saving, a fresh ui_state, the app log, the config file and the server's record
  // file must all be free of either canary.
  for (const std::string& text :
       {state, call("ui_state").second, log(), testing::read_file(paths_.config_file),
        testing::read_file(paths_.app_dir / "tessari-server.record.jsonl")}) {
    EXPECT_EQ(text.find("CANARY"), std::string::npos) << text;
  }

  // An empty key field keeps the stored key; a typed one replaces it.
  ASSERT_TRUE(call("save_storage", R"({"form":{"provider":"b2","endpoint":"https://s3.b2.example",)"
                                   R"("bucket":"clips","secret_key":" new-secret "}})")
                  .first);
  EXPECT_EQ(in_keyring(credentials::s3_access), canary_access);
  EXPECT_EQ(in_keyring(credentials::s3_secret), "new-secret");
}

TEST_F(StorageWithKeyring, AFolderHomeAndItsCapReachTheServer) {
  const fs::path clips = paths_.root / "clips";
  // The folder exists before saving because the local provider is given it as its dir.
  fs::create_directories(clips);
  start();
  ASSERT_TRUE(call("save_storage", R"({"form":{"provider":"local","endpoint":"","bucket":"",)"
                                   R"("dir":")" +
                                       clips.string() + "\"}}")
                  .first);
  EXPECT_EQ(check(), std::make_pair(std::string("writable"), std::string("ok")));
  EXPECT_TRUE(fs::is_empty(clips));  // the probe file was removed
  doctor({{"store", "not writable"}});
  EXPECT_EQ(check(), std::make_pair(std::string("not writable"), std::string("FAIL")));
  doctor({{"store", "unavailable"}});
  EXPECT_EQ(check(), std::make_pair(std::string("unavailable"), std::string("FAIL")));

  // A hard cap of 2.5 GB, shown back as "2.5 GB"; the empty doctor section afterwards drops the
  // scripting so the next check is a plain run whose environment should carry the budget
  // variables.
  const auto [capped, state] = call("save_cap", R"({"gb":2.5,"hard":true})");
  ASSERT_TRUE(capped) << state;
  EXPECT_EQ(json::parse(state)["storage"]["cap"]["cap"], "2.5 GB");
  doctor(json::object());
  check();
  const std::vector<json> runs = records();
  ASSERT_FALSE(runs.empty());
  const json& names = runs.back()["env"];
  EXPECT_NE(std::find(names.begin(), names.end(), "STORAGE_BUDGET_BYTES"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "STORAGE_BUDGET_HARD"), names.end());
}

TEST_F(StorageWithKeyring, RemoveKeptDeletesTheKeptKeysFromTheKeyring) {
  // The kept home and its keys are set on t_.app before start(), since start() moves the app.
  t_.app.config.kept = Storage{Provider::s3, "https://s3.old", "old", "", "", false, ""};
  ASSERT_TRUE(t_.app.credentials->set(credentials::s3_access_kept, SecretString("kept-a")));
  ASSERT_TRUE(t_.app.credentials->set(credentials::s3_secret_kept, SecretString("kept-s")));
  start();
  const auto [removed, state] = call("remove_kept");
  ASSERT_TRUE(removed) << state;
  EXPECT_TRUE(json::parse(state)["storage"]["kept"].is_null());
  EXPECT_EQ(in_keyring(credentials::s3_access_kept), "(none)");
  EXPECT_EQ(in_keyring(credentials::s3_secret_kept), "(none)");
  EXPECT_TRUE(call("remove_kept").first);  // nothing there: still fine
}

TEST_F(StorageWithKeyring, TheServerCommandLineJobRunsTheServerHidden) {
  platform::EnvMap env;
  env.insert_plain("STORAGE_BACKEND", "s3");
  env.insert_plain("S3_BUCKET", "next-clips");
  env.insert_secret("S3_SECRET_KEY", SecretString(canary_secret));
  auto out = run_server_cli_job(paths_.app_dir / "tessari-server.exe", {"admin", "doctor"},
                                std::move(env), nullptr);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->code, 0);
  EXPECT_NE(out->stdout.find("bucket   ok    s3: next-clips answered"), std::string::npos)
      << out->stdout;
  EXPECT_EQ(out->stdout.find("CANARY"), std::string::npos);
  // A missing program gives a failed result rather than a nonzero code.
  EXPECT_FALSE(
      run_server_cli_job(paths_.app_dir / "no-such-server.exe", {"admin", "doctor"}, {}, nullptr));
}

// Without a reachable Secret Service, in a child process of its own (it keeps its bus).
TEST(StorageWithoutKeyringDeathTest, AKeySaveGivesTheStoresSentenceAndSavesNothing) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary, so the
  // child's GLib and bus state begin fresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto save_without_bus = [] {
    // Set before the cache is made, so the child's keyring calls aim at a bus socket that does not
    // exist.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessari-no-bus", 1);
    testing::TestApp t;
    t.app.credentials = credentials::new_credential_cache();
    StorageForm form;
    form.provider = "r2";
    form.endpoint = "https://e.example";
    form.bucket = "clips";
    form.access_key.assign("a");
    const Status saved = save_storage(t.app, form);
    const bool nothing_saved = !fs::exists(t.app.paths.config_file) && t.app.config == Config{};
    fprintf(stderr, "answer: %s\n", saved ? "saved" : saved.error().c_str());
    fflush(stderr);
    std::error_code ignored;
    fs::remove_all(t.dir, ignored);  // this child's own folder
    // _Exit skips static destructors and atexit handlers; the code is 0 only when the save failed
    // and neither config file nor in-memory config changed, and the printed answer is matched as a
    // regex against standard error.
    std::_Exit(!saved && nothing_saved ? 0 : 1);
  };
  EXPECT_EXIT(save_without_bus(), ::testing::ExitedWithCode(0),
              "answer: the credential store refused: Couldn't access platform secure storage: ");
}

}  // namespace
}  // namespace tessari
