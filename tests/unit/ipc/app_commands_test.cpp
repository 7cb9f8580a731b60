/*
 * Tests the command bodies behind the page's calls, mostly through CallHarness, which dispatches a
 * call by name and waits for its {ok, json} answer. After each call the test reads the shared App
 * under its lock, the log file and the recording GUI host. The state answer from small_ui_state is
 * five booleans, so the expectations spell out the whole JSON. Supervision tests follow quit,
 * start, stop and restart through after_stop and the stop phases, calling on_children_stopped by
 * hand to play the supervisor's round. The save_settings tests use a rival thread and a context
 * built by hand to check that the state answer is built in the same hold of the App lock as the
 * save, and sent only after the lock is let go.
 */
#include "core/ipc/app_commands.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/config/config.hpp"
#include "core/platform/hidden_run.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "support/eventually.hpp"
#include "support/futex_sleeps.hpp"
#include "support/quiet_gui.hpp"
#include "unit/ipc/call_harness.hpp"

namespace tessari {
namespace {

using platform::ChildKind;
using testing::CallHarness;

// Counts the matches of line in text, overlapping ones included, because each search restarts one
// character past the last match: count_of("aaa", "aa") is 2. Used to count log lines such as
// "supervisor: start\n".
std::size_t count_of(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// A fresh harness App has supervision not wanted and the config switches at their defaults, shown
// in the field order small_ui_state writes.
TEST(AppCommands, UiStateAnswersTheBuildersJson) {
  CallHarness h;
  const auto [ok, json] = h.call("ui_state");
  EXPECT_TRUE(ok);
  EXPECT_EQ(json, R"({"running":false,"updates_enabled":true,"apply_automatically":true,)"
                  R"("keep_awake":false,"open_hidden":true})");
}

TEST(AppCommands, UpdateCommandsAskForACheckOrAnInstallAndAnswerTheState) {
  CallHarness h;
  {
    auto app = h.shared.lock();
    // built_in is set before the calls because the expectations below assume an updater that acts
    // on them.
    app->update.built_in = true;
  }
  auto [ok, json] = h.call("check_update");
  EXPECT_TRUE(ok);
  // Only the first character is checked: any JSON object will do as the state answer here.
  EXPECT_EQ(json.front(), '{');
  {
    auto app = h.shared.lock();
    EXPECT_TRUE(app->update.check_asked);
    // A check request is expected to reset next_check to 0 as well as set check_asked.
    EXPECT_EQ(app->update.next_check, 0u);
  }
  std::tie(ok, json) = h.call("apply_update");
  EXPECT_TRUE(ok);
  auto app = h.shared.lock();
  EXPECT_TRUE(app->update.install_now);
  EXPECT_NE(h.log_text().find("update: an install was asked for\n"), std::string::npos);
}

TEST(AppCommands, StartAfterQuitKeepsTheAppRunning) {
  CallHarness h;
  // With both children marked running, the quit cannot settle at once and must begin a staged
  // stop.
  h.children->set_running(ChildKind::server);
  h.children->set_running(ChildKind::connector);
  // The first start makes the app wanted, so the quit has something to stop.
  h.call("start");

  const auto [quit_ok, quit_json] = h.call("quit");
  EXPECT_TRUE(quit_ok);
  // quit answers null, not a state.
  EXPECT_EQ(quit_json, "null");
  {
    auto app = h.shared.lock();
    // Answered at once: the sidecar was only asked to stop.
    EXPECT_EQ(app->supervision.after_stop, AfterStop::quit);
    EXPECT_EQ(app->supervision.stop, StopPhase::stopping_connector);
    // Exactly one interrupt went to the connector, which is stopped first.
    EXPECT_EQ(h.children->entries[ChildKind::connector].interrupts, 1);
  }

  // A start during the pending quit must cancel it: after_stop leaves quit, wanted is set and the
  // stop phase goes back to none.
  const auto [start_ok, start_json] = h.call("start");
  EXPECT_TRUE(start_ok);
  EXPECT_EQ(start_json.rfind("{\"running\":true", 0), 0u) << start_json;
  {
    auto app = h.shared.lock();
    EXPECT_NE(app->supervision.after_stop, AfterStop::quit);
    EXPECT_TRUE(app->supervision.wanted);
    EXPECT_EQ(app->supervision.stop, StopPhase::none);
    // When the children are gone now, the supervisor does not end the application.
    std::vector<RoundAction> actions;
    // Plays the supervisor's round for stopped children; because of the start, no quit action may
    // be queued.
    on_children_stopped(*app, actions);
    for (const auto& action : actions) EXPECT_NE(action.kind, RoundAction::Kind::quit);
    // The quit's end of the hidden runs is not inherited: a later run runs to its end.
    const auto run = platform::run_hidden("/bin/sh", {"-c", "exit 3"}, {}, app->hidden_runs.get());
    ASSERT_TRUE(run.ok()) << run.error();
    // The shell's exit code 3 comes back intact, so the run was not cut short.
    EXPECT_EQ(run->code, 3);
  }
  const std::string log = h.log_text();
  // Both starts are logged, but only the one quit.
  EXPECT_EQ(count_of(log, "supervisor: start\n"), 2u);
  EXPECT_EQ(count_of(log, "supervisor: quit requested\n"), 1u);
}

TEST(AppCommands, QuitTwiceLogsTwiceAndEndsTheAppOnce) {
  CallHarness h;
  h.children->set_running(ChildKind::server);
  // With only the server running, this quit starts a stop that the round below can settle.
  h.call("quit");
  std::vector<RoundAction> actions;
  {
    // The supervisor sees both children gone and queues the end.
    auto app = h.shared.lock();
    on_children_stopped(*app, actions);
  }
  // The second quit comes after the stop has settled and its end is already queued.
  h.call("quit");
  {
    auto app = h.shared.lock();
    EXPECT_EQ(app->supervision.after_stop, AfterStop::quit);
    EXPECT_EQ(app->supervision.stop, StopPhase::settled);
    // The same actions vector collects both rounds, so the count below covers the actions of both.
    on_children_stopped(*app, actions);
  }
  std::size_t quits = 0;
  for (const auto& action : actions) quits += action.kind == RoundAction::Kind::quit;
  // Exactly one quit action across the two rounds, although two quit lines are logged.
  EXPECT_EQ(quits, 1u);
  EXPECT_EQ(count_of(h.log_text(), "supervisor: quit requested\n"), 2u);
}

TEST(AppCommands, StopDropsAPendingRestart) {
  CallHarness h;
  h.children->set_running(ChildKind::server);
  {
    auto app = h.shared.lock();
    app->supervision.wanted = true;
    // A restart is requested while the app is wanted and the server runs, leaving after_stop at
    // restart for the stop to override.
    request_restart(*app);
    ASSERT_EQ(app->supervision.after_stop, AfterStop::restart);
  }
  const auto [ok, json] = h.call("stop");
  EXPECT_TRUE(ok);
  // stop answers the state, already showing running false.
  EXPECT_EQ(json.rfind("{\"running\":false", 0), 0u) << json;
  {
    auto app = h.shared.lock();
    EXPECT_NE(app->supervision.after_stop, AfterStop::restart);
    // Only the server was set running, so the stop phase is stopping_server.
    EXPECT_EQ(app->supervision.stop, StopPhase::stopping_server);
    // Once the instance is gone the children stay stopped.
    std::vector<RoundAction> actions;
    on_children_stopped(*app, actions);
    // After the round, wanted stays false and no action carries the restart text.
    EXPECT_FALSE(app->supervision.wanted);
    for (const auto& action : actions) {
      EXPECT_NE(action.text, "supervisor: starting again on the saved values");
    }
  }
  EXPECT_EQ(count_of(h.log_text(), "supervisor: stop\n"), 1u);
}

TEST(AppCommands, SaveSettingsStoresTheFourSwitches) {
  CallHarness h;
  // All four switches are off, given in an order that differs from the order of the state answer.
  const auto [ok, json] = h.call(
      "save_settings",
      R"({"openHidden":false,"keepAwake":false,"applyAutomatically":false,"updatesEnabled":false})");
  EXPECT_TRUE(ok) << json;
  EXPECT_EQ(json, R"({"running":false,"updates_enabled":false,"apply_automatically":false,)"
                  R"("keep_awake":false,"open_hidden":false})");
  // The saved file carries the same four values as the answer.
  auto saved = load_config(h.config_file);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->updates.enabled || saved->updates.apply_automatically || saved->keep_awake ||
               saved->open_hidden);
  // No keep-awake request reached the GUI host.
  EXPECT_TRUE(h.gui.keep_awake.empty()) << "keep-awake was off and stays off";
}

using testing::futex_sleeps;

// A window host whose keep-awake request, made while the settings are saved, sets a rival
// thread going that flips "open hidden" once it gets the App lock. `lock_held_since_save`
// tells, while the lock is held, whether the rival has waited without a break since then: a
// release of the lock wakes it.
class RivalGui final : public testing::QuietGui {
 public:
  explicit RivalGui(SharedApp& shared) : shared_(shared) {}
  ~RivalGui() override {
    if (rival_.joinable()) rival_.join();
  }
  // Starts the rival, which records its kernel thread id and then blocks on the App lock held by
  // the save. The call waits until the id is known and the rival's futex sleep count can be read,
  // and keeps that count as the baseline.
  void request_keep_awake(bool, KeepAwakeRefusal) override {
    rival_ = std::thread([this] {
      tid_ = static_cast<pid_t>(syscall(SYS_gettid));
      auto app = shared_.lock();
      app->config.open_hidden = !app->config.open_hidden;
    });
    EXPECT_TRUE(testing::eventually(
        [&] { return tid_ != 0 && (sleeps_ = futex_sleeps(tid_)).has_value(); }));
  }
  // True only if a baseline was taken and the rival's futex sleep count still equals it. A release
  // of the lock would wake the rival, and a later sleep would raise the count.
  bool lock_held_since_save() const { return sleeps_ && futex_sleeps(tid_) == sleeps_; }
  void join() { rival_.join(); }

 private:
  SharedApp& shared_;
  std::thread rival_;
  // Atomic because the rival thread writes it while the calling thread polls it.
  std::atomic<pid_t> tid_{0};
  // Empty until the rival's sleep count has been read once.
  std::optional<std::uint64_t> sleeps_;
};

// Calls save_settings_command directly, with a state builder that records at build time whether
// the lock has been held without a break since the keep-awake request.
TEST(AppCommands, SaveSettingsAnswersTheStateItSavedInTheSameHoldOfTheLock) {
  testing::TestApp t;
  const auto config_file = t.app.paths.config_file;
  SharedApp shared(std::move(t.app));
  RivalGui gui(shared);
  bool held = false;
  // The builder runs with the App lock held and samples lock_held_since_save before it builds the
  // state.
  ipc::CommandContext context{shared, gui, [&](App& app) {
                                held = gui.lock_held_since_save();
                                return testing::small_ui_state(app);
                              }};
  bool ok = false;
  std::string json;
  ipc::Reply reply([&](bool is_ok, std::string body) {
    ok = is_ok;
    json = std::move(body);
  });
  const ipc::CommandArgs args(
      R"({"updatesEnabled":true,"applyAutomatically":true,"keepAwake":true,"openHidden":false})");
  // The command saves, asks for keep-awake, builds the state and answers; the rival can flip
  // open_hidden only after the lock is let go.
  ipc::save_settings_command(context, args, reply);
  // Joining waits for the rival's flip, so the last check can see it.
  gui.join();

  EXPECT_TRUE(held) << "the App lock was let go between the save and the state answer";
  EXPECT_TRUE(ok) << json;
  EXPECT_EQ(json, R"({"running":false,"updates_enabled":true,"apply_automatically":true,)"
                  R"("keep_awake":true,"open_hidden":false})")
      << "the answer shows what was saved, not a change made after the save";
  auto saved = load_config(config_file);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->open_hidden);
  // open_hidden is true only because the rival flipped the saved false after the answer was built.
  EXPECT_TRUE(shared.lock()->config.open_hidden) << "the rival ran after the answer";
}

TEST(AppCommands, SaveSettingsWithAnUnwritableConfigChangesNothing) {
  CallHarness h;
  // A folder with something in it where config.json belongs: the write cannot land.
  std::filesystem::create_directories(h.config_file / "in-the-way");
  // The state before the save, to compare with the state after the refused save.
  const auto before = h.call("ui_state").second;

  const auto [ok, json] = h.call(
      "save_settings",
      R"({"updatesEnabled":false,"applyAutomatically":false,"keepAwake":true,"openHidden":false})");
  EXPECT_FALSE(ok);
  // The refusal is a JSON string that carries an OS error code.
  EXPECT_NE(json.find("(os error "), std::string::npos) << json;
  EXPECT_EQ(json.front(), '"');

  // Neither the in-memory config nor the GUI host changed, and the blocking folder is left as it
  // was.
  EXPECT_EQ(h.call("ui_state").second, before);
  EXPECT_TRUE(h.gui.keep_awake.empty());
  EXPECT_TRUE(std::filesystem::is_directory(h.config_file));
  EXPECT_TRUE(std::filesystem::exists(h.config_file / "in-the-way"));
}

TEST(AppCommands, TheStateAnswerIsSentOnceTheAppLockIsReleased) {
  CallHarness h;
  // Built by hand so that act_then_answer_state can be called directly.
  ipc::CommandContext context{h.shared, h.gui, testing::small_ui_state};
  // When the answer is sent, another thread must be able to take the App lock.
  std::thread other;
  std::promise<void> locked;
  auto taken = locked.get_future();
  bool free_when_sent = false;
  std::pair<bool, std::string> sent;
  // The reply starts a thread that takes the App lock and waits for it. If the lock were still
  // held while the answer is sent, the wait would end with a timeout and free_when_sent would stay
  // false.
  ipc::Reply reply([&](bool ok, std::string json) {
    other = std::thread([&] {
      auto app = h.shared.lock();
      locked.set_value();
    });
    free_when_sent =
        taken.wait_for(testing::patient(std::chrono::seconds(10))) == std::future_status::ready;
    sent = {ok, std::move(json)};
  });
  // The act sets keep_awake under the lock, and the answer must show the change.
  ipc::act_then_answer_state(context, reply, [](App& app) { app.config.keep_awake = true; });
  // Joined so the other thread ends before the promise and the harness go away.
  other.join();
  EXPECT_TRUE(free_when_sent);
  EXPECT_TRUE(sent.first);
  // The state was built after the act.
  EXPECT_NE(sent.second.find("\"keep_awake\":true"), std::string::npos) << sent.second;
}

TEST(AppCommands, AnActThatFailsIsAnsweredWithItsSentenceAndNoState) {
  CallHarness h;
  int builds = 0;
  ipc::CommandContext context{h.shared, h.gui, [&](App& app) {
                                ++builds;
                                return testing::small_ui_state(app);
                              }};
  std::vector<std::pair<bool, std::string>> sent;
  auto resolver = [&](bool ok, std::string json) { sent.emplace_back(ok, std::move(json)); };

  ipc::Reply refused(resolver);
  // The escaped quotes in the error sentence must survive into the JSON string answer.
  ipc::act_then_answer_state(context, refused,
                             [](App&) -> Status { return err("the \"drive\" is full"); });
  // A failing act skips the state builder entirely.
  EXPECT_EQ(builds, 0);

  ipc::Reply accepted(resolver);
  ipc::act_then_answer_state(context, accepted, [](App& app) -> Status {
    app.supervision.wanted = true;
    return {};
  });
  // The successful act ran the builder once, and its answer shows running true from the act.
  EXPECT_EQ(builds, 1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_pair(false, std::string(R"("the \"drive\" is full")")));
  EXPECT_TRUE(sent[1].first);
  EXPECT_EQ(sent[1].second.rfind("{\"running\":true", 0), 0u) << sent[1].second;
}

TEST(AppCommands, OpenAnswersNullOrTheSentence) {
  CallHarness h;
  // "local" opens a fixed loopback address and answers null.
  EXPECT_EQ(h.call("open", R"({"place":"local"})"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(h.gui.opened, std::vector<std::string>{"http://127.0.0.1:8470"});

  // An unknown place is refused with a sentence that names it.
  EXPECT_EQ(h.call("open", R"({"place":"nowhere"})"),
            std::make_pair(false, std::string("\"nowhere is not somewhere this app opens\"")));

  // An opener failure is passed through as the answer text.
  h.gui.opener_error = "no program opens this address";
  EXPECT_EQ(h.call("open", R"({"place":"portal"})"),
            std::make_pair(false, std::string("\"no program opens this address\"")));
}

}  // namespace
}  // namespace tessari
