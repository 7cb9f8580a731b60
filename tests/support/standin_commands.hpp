// A fixture for commands against the stand-in server: an App of fakes on a folder store with a
// private copy of the stand-in server in its install folder, calls through the dispatcher
// answered with the real state answer, and the server's script and record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/dispatcher.hpp"
#include "core/ipc/runtime.hpp"
#include "support/bounded_cleanup.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/standin_server_files.hpp"
#include "support/test_app.hpp"
#include "unit/ipc/call_harness.hpp"

namespace tessari::testing {

class StandinCommands : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  // `prepare` finishes the box before the App moves into the shared state.
  explicit StandinCommands(const std::function<void(TestApp&)>& prepare = {})
      : prepared_(ready(t_, prepare)) {}
  // A command still running a while after the test ends the test program (see bounded_cleanup).
  ~StandinCommands() override { shut_down_or_give_up(runtime_); }

  // The server's script: the control file's "admin" section.
  void control(const json& admin) const { write_server_admin_control(install_, admin); }
  // The server's runs so far, as its record holds them.
  std::vector<json> runs() const { return server_runs(install_); }
  // The runs whose arguments begin with `words`.
  std::vector<json> runs_of(const std::vector<std::string>& words) const {
    std::vector<json> out;
    for (const auto& r : runs()) {
      const auto& args = r["args"];
      if (args.size() >= words.size() &&
          std::equal(words.begin(), words.end(), args.begin(),
                     [](const std::string& w, const json& a) { return a == w; })) {
        out.push_back(r);
      }
    }
    return out;
  }

  // Calls a command: {ok, the answer's JSON}; the error text comes as a JSON string. Every
  // answer is kept in `answers_`.
  std::pair<bool, json> call(const std::string& name, const json& args = json::object()) {
    Answer answer;
    dispatcher_.dispatch_command("main", name, args.dump(), answer.resolver());
    EXPECT_TRUE(answer.wait()) << name << " was never answered";
    std::lock_guard lock(answer.mutex);
    answers_ += answer.json;
    return {answer.ok, json::parse(answer.json)};
  }
  json state() { return call("ui_state").second; }
  std::string log() const { return read_file(log_file_); }

  // Expects `secret` in none of: the log, config.json, the server's record and the books named
  // (files of the install folder), and every answer the page got.
  void expect_nowhere(const std::string& secret, const std::vector<std::string>& books = {}) const {
    ASSERT_FALSE(secret.empty());
    std::vector<std::pair<std::string, std::string>> places = {
        {"log", log()},
        {"config.json", read_file(config_file_)},
        {"record", read_file(install_ / "tessari-server.record.jsonl")},
        {"answers", answers_}};
    for (const auto& b : books) places.emplace_back(b, read_file(install_ / b));
    for (const auto& [where, content] : places) {
      EXPECT_EQ(content.find(secret), std::string::npos) << where << ":\n" << content;
    }
  }

  TestApp t_;
  bool prepared_;
  std::filesystem::path install_ = t_.app.paths.app_dir;
  std::filesystem::path dir_ = t_.dir;
  std::filesystem::path config_file_ = t_.app.paths.config_file;
  std::filesystem::path log_file_ = t_.app.paths.logs / "tessari-app.log";
  std::filesystem::path downloads_ = t_.app.paths.downloads;
  std::filesystem::path capture_dir_ = t_.app.paths.capture_dir;
  SharedApp shared_{std::move(t_.app)};
  RecordingGui gui_;
  Runtime runtime_{2};
  ipc::Dispatcher dispatcher_{shared_, gui_, runtime_, build_ui_state_json};
  std::string answers_;

 private:
  static bool ready(TestApp& t, const std::function<void(TestApp&)>& prepare) {
    set_folder_store(t);
    std::filesystem::create_directories(t.dir / "clips");
    place_programs(t);
    std::filesystem::copy_file(std::filesystem::path(TESSARI_STANDINS_DIR) / "tessari-server.exe",
                               t.app.paths.app_dir / "tessari-server.exe",
                               std::filesystem::copy_options::overwrite_existing);
    if (prepare) prepare(t);
    return true;
  }
};

}  // namespace tessari::testing
