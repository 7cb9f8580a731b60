// The storage commands through the dispatcher, over an App of fakes with the real state answer;
// the server is a small script in the install folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core/credentials/credential_entry.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/dispatcher.hpp"
#include "core/ipc/runtime.hpp"
#include "core/json/reader.hpp"
#include "support/quiet_gui.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"
#include "support/test_time.hpp"
#include "unit/ipc/call_harness.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;
using testing::Answer;

// Secrets that must never show anywhere but in the keyring and the server's environment.
const std::string canary_access = "CANARY-ACCESS-7f3a9c";
const std::string canary_secret = "CANARY-SECRET-51be02";

class StorageCommands : public ::testing::Test {
 protected:
  StorageCommands() {
    keyring_ = t_.keyring;
    paths_ = t_.app.paths;
    testing::place_programs(t_);
  }

  // Builds the App behind its lock; before that, `t_.app` may be set up freely.
  void start() {
    shared_ = std::make_unique<SharedApp>(std::move(t_.app));
    dispatcher_ = std::make_unique<ipc::Dispatcher>(
        *shared_, gui_, runtime_, [](App& app) { return build_ui_state_json(app); });
  }

  std::pair<bool, std::string> call(const std::string& name, const std::string& args = "{}") {
    Answer answer;
    dispatcher_->dispatch_command("main", name, args, answer.resolver());
    EXPECT_TRUE(answer.wait()) << name;
    std::lock_guard lock(answer.mutex);
    return {answer.ok, answer.json};
  }

  // The server: prints `lines` for "admin doctor" and writes its environment to env.txt.
  void server_says(const std::string& lines) {
    const fs::path program = paths_.app_dir / "tessari-server.exe";
    {
      std::ofstream script(program);
      script << "#!/bin/sh\n"
             << "env > '" << (paths_.root / "env.txt").string() << "'\n"
             << "[ \"$1 $2\" = 'admin doctor' ] || exit 64\n"
             << "printf '%s\\n' 'tessari-server: checking'\n"
             << "printf '%b' '" << lines << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
  }

  std::string stored(std::string_view entry) {
    auto app = shared_->lock();
    auto got = app->credentials->get(entry);
    return got && *got ? std::string((**got).expose()) : "(none)";
  }
  std::string log() { return testing::read_file(paths_.logs / "tessari-app.log"); }
  std::string config_text() { return testing::read_file(paths_.config_file); }

  testing::TestApp t_;
  credentials::FakeKeyring* keyring_ = nullptr;
  Paths paths_;
  std::unique_ptr<SharedApp> shared_;
  testing::RecordingGui gui_;
  Runtime runtime_{2};
  std::unique_ptr<ipc::Dispatcher> dispatcher_;
};

// A value of the state answer by its path of keys ("storage.live.verdict").
std::string state_at(const std::string& json, const std::string& path) {
  json::Reader reader(json);
  std::string found = "(missing)";
  std::function<void(const std::string&)> walk = [&](const std::string& at) {
    switch (reader.peek()) {
      case json::Kind::Object:
        reader.begin_object("an object");
        while (auto key = reader.next_key()) walk(at.empty() ? *key : at + "." + *key);
        return;
      case json::Kind::Array:
        reader.begin_array("a list");
        for (int i = 0; reader.more_elements(); ++i) walk(at + "." + std::to_string(i));
        return;
      case json::Kind::String: {
        std::string value = reader.read_string();
        if (at == path) found = value;
        return;
      }
      case json::Kind::Null:
        reader.read_null();
        if (at == path) found = "null";
        return;
      case json::Kind::True:
      case json::Kind::False: {
        const bool value = reader.read_bool();
        if (at == path) found = value ? "true" : "false";
        return;
      }
      default: {
        const double value = reader.read_number();
        if (at == path) found = std::to_string(static_cast<unsigned long long>(value));
        return;
      }
    }
  };
  walk("");
  return found;
}

TEST_F(StorageCommands, AFolderHomeSavedThenChecked) {
  const fs::path clips = paths_.root / "clips";
  start();
  server_says("store    ok    STORAGE_DIR=" + clips.string() +
              " writable (probe file created and removed)\\n");
  const auto [saved, state] =
      call("save_storage", R"({"form":{"provider":"local","endpoint":"","bucket":"","dir":")" +
                               clips.string() + "\"}}");
  ASSERT_TRUE(saved) << state;
  EXPECT_EQ(state_at(state, "storage.provider"), "local");
  EXPECT_EQ(state_at(state, "storage.live.bucket"), clips.string());
  EXPECT_EQ(state_at(state, "storage.check"), "null");
  EXPECT_EQ(load_config(paths_.config_file).value().storage.dir, clips.string());

  const auto [checked, after] = call("check_storage");
  ASSERT_TRUE(checked) << after;
  EXPECT_EQ(state_at(after, "storage.check.verdict"), "ok");
  EXPECT_EQ(state_at(after, "storage.live.verdict"), "writable");
  EXPECT_EQ(state_at(after, "storage.live.checked_ago"), "checked 0 s ago");
  EXPECT_EQ(state_at(after, "route.storage"), "true");
  EXPECT_NE(testing::read_file(paths_.root / "env.txt").find("STORAGE_DIR=" + clips.string()),
            std::string::npos);
  // The check restarted the children (they were not running: the stop ends at once).
  EXPECT_EQ(shared_->lock()->supervision.after_stop, AfterStop::restart);
  EXPECT_NE(log().find("storage: saved (a folder)\nstorage: checking\nstorage: fs writable\n"),
            std::string::npos)
      << log();
}

TEST_F(StorageCommands, CanaryKeysReachOnlyTheKeyringAndTheServersEnvironment) {
  start();
  server_says("bucket   FAIL  s3: denied: access key refused\\n");
  const std::string form = R"({"form":{"provider":"r2","endpoint":"https://acct.r2.example",)"
                           R"("bucket":"clips","region":"","key_prefix":"",)"
                           R"("force_path_style":false,"access_key":" )" +
                           canary_access + R"( ","secret_key":")" + canary_secret + "\"}}";
  const auto [saved, state] = call("save_storage", form);
  ASSERT_TRUE(saved) << state;
  EXPECT_EQ(state_at(state, "storage.keys_set"), "true");
  EXPECT_EQ(stored(credentials::s3_access), canary_access);
  EXPECT_EQ(stored(credentials::s3_secret), canary_secret);

  const auto [checked, after] = call("check_storage");
  ASSERT_TRUE(checked) << after;
  EXPECT_EQ(state_at(after, "storage.check.verdict"), "FAIL");
  EXPECT_EQ(state_at(after, "storage.check.message"), "s3: denied: access key refused");
  EXPECT_EQ(state_at(after, "storage.live.verdict"), "denied");
  const std::string env = testing::read_file(paths_.root / "env.txt");
  EXPECT_NE(env.find("S3_ACCESS_KEY=" + canary_access + "\n"), std::string::npos);
  EXPECT_NE(env.find("S3_SECRET_KEY=" + canary_secret + "\n"), std::string::npos);

  // A refused save with keys typed: the keys are in no answer either.
  const auto [refused, sentence] =
      call("save_storage", R"({"form":{"provider":"r2","endpoint":"http://x","bucket":"b",)"
                           R"("access_key":")" +
                               canary_access + "\"}}");
  EXPECT_FALSE(refused);
  const auto [bad, mistyped] =
      call("save_storage", R"({"form":{"provider":"r2","endpoint":"e","bucket":"b",)"
                           R"("secret_key":")" +
                               canary_secret + R"(","access_key":7}})");
  EXPECT_FALSE(bad);

  for (const std::string& text :
       {state, after, sentence, mistyped, call("ui_state").second, log(), config_text()}) {
    EXPECT_EQ(text.find("CANARY"), std::string::npos) << text;
  }
  EXPECT_NE(log().find("storage: s3 FAIL \u2014 s3: denied: access key refused\n"),
            std::string::npos);
}

TEST_F(StorageCommands, RefusedFormsSaveNothing) {
  start();
  const std::string head = "invalid args `form` for command `save_storage`: ";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"form":{"provider":"r2","endpoint":1,"bucket":"b","access_key":"a"}})",
       head + "invalid type: integer `1`, expected a string"},
      {R"({"form":{"provider":"r2","bucket":"b","access_key":"a"}})",
       head + "missing field `endpoint`"},
      {R"({"form":{"provider":"r2","endpoint":"e","bucket":"b","access_key":"a","access_key":"b"}})",
       head + "duplicate field `access_key`"},
      {R"({"form":{"provider":"other","endpoint":" HTTP://minio:9000","bucket":"b",)"
       R"("access_key":"a","secret_key":"s"}})",
       "A plain-http bucket cannot serve a Pass name: the player would be blocked as mixed "
       "content. Use the bucket's https address."},
      {R"({"form":{"provider":"local","endpoint":"","bucket":"","dir":"  "}})", "not set"},
  };
  for (const auto& [args, error] : cases) {
    const auto [ok, json] = call("save_storage", args);
    EXPECT_FALSE(ok) << args;
    EXPECT_EQ(json, ipc::json_string(error)) << args;
  }
  EXPECT_EQ(keyring_->writes, 0);
  EXPECT_FALSE(fs::exists(paths_.config_file));
  EXPECT_EQ(shared_->lock()->config, Config{});
}

TEST_F(StorageCommands, ALockedKeyringOrAnUnwritableSettingsFile) {
  t_.store(credentials::s3_access, "old-access");
  t_.store(credentials::s3_secret, "old-secret");
  start();
  const std::string form = R"({"form":{"provider":"b2","endpoint":"https://e","bucket":"b",)"
                           R"("access_key":"new-access","secret_key":"new-secret"}})";
  const std::string before = call("ui_state").second;
  keyring_->failure = credentials::keyring_no_access("the collection is locked");
  const auto [locked, sentence] = call("save_storage", form);
  keyring_->failure.reset();
  EXPECT_FALSE(locked);
  EXPECT_EQ(sentence, ipc::json_string("the credential store refused: Couldn't access platform "
                                       "secure storage: the collection is locked"));
  EXPECT_EQ(stored(credentials::s3_access), "old-access");
  EXPECT_EQ(stored(credentials::s3_secret), "old-secret");
  EXPECT_FALSE(fs::exists(paths_.config_file));
  EXPECT_EQ(call("ui_state").second, before);

  fs::create_directories(paths_.config_file / "in-the-way");
  for (const auto& [name, args] : std::initializer_list<std::pair<std::string, std::string>>{
           {"save_storage", form}, {"save_cap", R"({"gb":3,"hard":true})"}}) {
    const auto [ok, json] = call(name, args);
    EXPECT_FALSE(ok) << name;
    EXPECT_NE(json.find("(os error "), std::string::npos) << json;
  }
  EXPECT_EQ(shared_->lock()->config, Config{});
  // The keys go in before the settings: written by the save that could not save the settings.
  EXPECT_EQ(stored(credentials::s3_access), "new-access");
  // A pick does not write the settings.
  EXPECT_TRUE(call("pick_store", R"({"provider":"b2"})").first);
}

TEST_F(StorageCommands, PickAndRemoveKeptPaintTheirCards) {
  t_.app.config.kept = Storage{Provider::s3, "https://s3.old", "old", "eu", "", true, ""};
  t_.store(credentials::s3_access_kept, "kept-a");
  t_.store(credentials::s3_secret_kept, "kept-s");
  start();
  const auto [picked, state] = call("pick_store", R"({"provider":"s3"})");
  ASSERT_TRUE(picked) << state;
  EXPECT_EQ(state_at(state, "storage.picked.provider"), "s3");
  EXPECT_EQ(state_at(state, "storage.picked.label"), "Amazon S3");
  EXPECT_EQ(state_at(state, "storage.picked.bucket"), "old");
  EXPECT_EQ(state_at(state, "storage.picked.keys_set"), "true");  // the kept keys
  EXPECT_EQ(state_at(state, "storage.kept.keys_set"), "true");

  const auto [unknown, sentence] = call("pick_store", R"({"provider":"dropbox"})");
  EXPECT_FALSE(unknown);
  EXPECT_EQ(sentence, ipc::json_string("dropbox is not a card"));

  const auto [removed, after] = call("remove_kept");
  ASSERT_TRUE(removed) << after;
  EXPECT_EQ(state_at(after, "storage.kept"), "null");
  EXPECT_EQ(state_at(after, "storage.picked.keys_set"), "false");
  EXPECT_EQ(stored(credentials::s3_access_kept), "(none)");
  EXPECT_FALSE(load_config(paths_.config_file).value().kept);
}

TEST_F(StorageCommands, SaveCapTakesAnyNumber) {
  start();
  const struct {
    const char* args;
    const char* bytes;
    const char* hard;
  } cases[] = {
      {R"({"gb":2.5,"hard":true})", "2500000000", "true"},
      {R"({"gb":-3,"hard":true})", "0", "false"},
      {R"({"gb":0,"hard":true})", "0", "false"},
      {R"({"gb":1e300,"hard":false})", "18446744073709551615", "false"},
      {R"({"gb":0.0000000025,"hard":true})", "3", "true"},
  };
  for (const auto& c : cases) {
    const auto [ok, state] = call("save_cap", c.args);
    ASSERT_TRUE(ok) << state;
    EXPECT_EQ(state_at(state, "storage.cap.hard"), c.hard) << c.args;
    EXPECT_EQ(std::to_string(load_config(paths_.config_file).value().cap.bytes), c.bytes) << c.args;
    EXPECT_EQ(state_at(state, "storage.cap.saved"), "true");
  }
}

// A window host whose picker checks that the App lock is free while it is open.
class LockCheckingGui final : public testing::QuietGui {
 public:
  explicit LockCheckingGui(std::function<SharedApp*()> shared) : shared_(std::move(shared)) {}
  std::optional<fs::path> pick_folder(const fs::path& start, const std::string& title) override {
    auto other = std::async(std::launch::async, [&] { shared_()->lock(); });
    lock_free =
        other.wait_for(testing::patient(std::chrono::seconds(10))) == std::future_status::ready;
    asked = start.string() + " | " + title;
    return answer;
  }

  std::function<SharedApp*()> shared_;
  std::optional<fs::path> answer;
  std::string asked;
  bool lock_free = false;
};

TEST_F(StorageCommands, ChooseFolderAsksTheHostsPickerWithoutTheLock) {
  t_.app.config.storage = {Provider::local, "", "", "", "", false, " /srv/live "};
  start();
  LockCheckingGui gui([this] { return shared_.get(); });
  ipc::Dispatcher dispatcher(*shared_, gui, runtime_,
                             [](App& app) { return build_ui_state_json(app); });
  const auto choose = [&] {
    Answer answer;
    dispatcher.dispatch_command("main", "choose_folder", "{}", answer.resolver());
    EXPECT_TRUE(answer.wait());
    std::lock_guard lock(answer.mutex);
    EXPECT_TRUE(answer.ok);
    return answer.json;
  };
  gui.answer = fs::path("/srv/next clips");
  EXPECT_EQ(choose(), "\"/srv/next clips\"");
  EXPECT_EQ(gui.asked, "/srv/live | Folder");
  EXPECT_TRUE(gui.lock_free);

  gui.answer.reset();
  EXPECT_EQ(choose(), "null");

  gui.answer = fs::path("/srv/caf\xE9");  // not UTF-8
  EXPECT_EQ(choose(), "\"/srv/caf\xEF\xBF\xBD\"");

  // With a folder card picked that has its folder, the picker opens there; the settings and the
  // card are not changed by the answer.
  shared_->lock()->storage.picked_card = Storage{Provider::local, "", "", "", "", false, "/n"};
  EXPECT_EQ(choose(), "\"/srv/caf\xEF\xBF\xBD\"");
  EXPECT_EQ(gui.asked, "/n | Folder");
  EXPECT_EQ(shared_->lock()->storage.picked_card->dir, "/n");
  EXPECT_FALSE(fs::exists(paths_.config_file));
}

}  // namespace
}  // namespace tessari
