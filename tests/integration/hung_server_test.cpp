// A server whose every admin run hangs, through the dispatcher: the commands that wait on it take
// nothing from the quick ones, and the quit ends every run, so each call is answered and no run
// is left behind.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/platform/hidden_runs.hpp"
#include "integration/platform/process_support.hpp"
#include "support/bounded_cleanup.hpp"
#include "support/eventually.hpp"
#include "support/standin_commands.hpp"
#include "unit/ipc/call_harness.hpp"

namespace tessari {
namespace {

using nlohmann::json;

class HungServer : public testing::StandinCommands {};

TEST_F(HungServer, QuickCommandsAreAnsweredMeanwhileAndTheQuitEndsEveryRun) {
  ASSERT_TRUE(call("set_capture_account", {{"account", "owner"}}).first);
  control({{"hang", true}});
  const std::vector<std::pair<std::string, json>> slow_calls = {
      {"list_accounts", json::object()},
      {"list_tokens", json::object()},
      {"check_storage", json::object()},
      {"make_auto_url", json::object()},
      {"add_account", {{"name", "friend"}, {"password", "long enough"}}},
      {"revoke_token", {{"id", "abc123"}}},
  };
  // Three of each: far more than the runtime's two command workers.
  std::vector<std::unique_ptr<testing::Answer>> slow;
  // A failure before the quit leaves every run hanging: they end as the quit ends them, before
  // the answers go, and a command still waiting then ends the test program (bounded_cleanup).
  const auto hidden_runs = shared_.lock_quiet()->hidden_runs;
  const testing::AtEnd end_runs([this, hidden_runs] {
    hidden_runs->end_all();
    testing::shut_down_or_give_up(runtime_);
  });
  for (int round = 0; round < 3; ++round) {
    for (const auto& [name, args] : slow_calls) {
      slow.push_back(std::make_unique<testing::Answer>());
      dispatcher_.dispatch_command("main", name, args.dump(), slow.back()->resolver());
    }
  }
  ASSERT_TRUE(testing::eventually([&] { return runs_of({"admin"}).size() == slow.size(); }))
      << runs_of({"admin"}).size();

  for (int i = 0; i < 5; ++i) {
    const auto [ok, state] = call("ui_state");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(state.contains("storage"));
  }
  EXPECT_TRUE(call("save_settings", {{"updatesEnabled", true},
                                     {"applyAutomatically", true},
                                     {"keepAwake", false},
                                     {"openHidden", true}})
                  .first);
  for (const auto& answer : slow) EXPECT_FALSE(answer->answered());

  const auto [quit_ok, quit] = call("quit");
  EXPECT_TRUE(quit_ok);
  EXPECT_EQ(quit, nullptr);
  for (const auto& answer : slow) {
    ASSERT_TRUE(answer->wait()) << "a command still waits on its run after the quit";
  }
  for (const auto& run : runs_of({"admin"})) {
    const pid_t pid = run["pid"].get<pid_t>();
    EXPECT_TRUE(testing::eventually([&] { return platform::testing::pid_gone(pid); }))
        << "admin run " << pid << " outlived the quit";
  }
  // A run the page asks for after the quit ends at once.
  const auto [late_ok, late] = call("list_accounts");
  EXPECT_FALSE(late_ok);
}

}  // namespace
}  // namespace tessari
