// Test harness for command calls: a dispatcher over an App of fakes and a recording GUI host,
// with a small UiState builder, and calls whose answers the test waits for.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/ipc/dispatcher.hpp"
#include "core/ipc/runtime.hpp"
#include "support/bounded_cleanup.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/test_app.hpp"
#include "support/test_time.hpp"

namespace tessari::testing {

// One call's answer, set once from whichever thread answers.
struct Answer {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  bool ok = false;
  std::string json;
  std::thread::id thread;

  Resolve resolver() {
    return [this](bool is_ok, std::string body) {
      std::lock_guard lock(mutex);
      ++count;
      ok = is_ok;
      json = std::move(body);
      thread = std::this_thread::get_id();
      cv.notify_all();
    };
  }
  // Waits for the answer; false when none came (the generous limit only keeps a broken
  // dispatcher from hanging the test run).
  bool wait() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, testing::patient(std::chrono::seconds(30)),
                       [this] { return count > 0; });
  }
  bool answered() {
    std::lock_guard lock(mutex);
    return count > 0;
  }
};

// The state answer of the tests: the flags and switches the commands change.
inline std::string small_ui_state(App& app) {
  auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  return "{\"running\":" + flag(app.supervision.wanted) +
         ",\"updates_enabled\":" + flag(app.config.updates.enabled) +
         ",\"apply_automatically\":" + flag(app.config.updates.apply_automatically) +
         ",\"keep_awake\":" + flag(app.config.keep_awake) +
         ",\"open_hidden\":" + flag(app.config.open_hidden) + "}";
}

struct CallHarness {
  TestApp t;
  // Views of the fakes, taken before the App moves into `shared`.
  FakeChildHost* children = t.children;
  std::filesystem::path config_file = t.app.paths.config_file;
  std::filesystem::path log_file = t.app.paths.logs / "tessari-app.log";
  SharedApp shared{std::move(t.app)};
  RecordingGui gui;
  Runtime runtime{2};
  ipc::Dispatcher dispatcher{shared, gui, runtime, small_ui_state};

  ~CallHarness() { shut_down_or_give_up(runtime); }

  // Dispatches a call and waits for its answer: {ok, json}.
  std::pair<bool, std::string> call(const std::string& name, const std::string& args = "{}",
                                    const std::string& label = "main") {
    Answer answer;
    dispatcher.dispatch_command(label, name, args, answer.resolver());
    EXPECT_TRUE(answer.wait()) << name << " was never answered";
    std::lock_guard lock(answer.mutex);
    EXPECT_EQ(answer.count, 1) << name;
    return {answer.ok, answer.json};
  }
  std::string log_text() { return read_file(log_file); }
};

}  // namespace tessari::testing
