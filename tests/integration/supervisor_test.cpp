// The supervisor at work: the real child table and real stand-in companion programs, a real
// keyring and real time, with short restart pauses and the program's own stop and crash times.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "core/credentials/credential_cache.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/desktop/startup.hpp"
#include "core/desktop/supervisor_thread.hpp"
#include "core/platform/child_table.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/supervisor/supervisor_cycle.hpp"
#include "integration/platform/process_support.hpp"
#include "support/eventually.hpp"
#include "support/free_port.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/temp_dir.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;
using platform::ChildKind;
using testing::eventually;

// A token the tests can recognise: run(true) stores it in the real keyring, and the first test
// checks that it never shows up in the log.
constexpr const char* pass_token = "tsp_integration0123456789abcdef";

// The system's answers, but the Pass connector's ports read free: a look at a port is a listen on
// it, and the tests running beside this one (each start of a supervisor looks at those two ports)
// take them for that instant at any moment. No test here holds them; the look itself is tested
// with real sockets on ports of its own.
class SystemProbeBesideOtherTests final : public platform::SystemProbe {
 public:
  // Ports in platform::pass_ports count as free without the real probe being asked, because the ||
  // short-circuits; every other port is checked on the system as usual.
  bool port_free(std::uint16_t port) const override {
    return std::ranges::find(platform::pass_ports, port) != platform::pass_ports.end() ||
           system_.port_free(port);
  }
  std::optional<std::string> port_owner_name(std::uint16_t port) const override {
    return system_.port_owner_name(port);
  }
  std::optional<platform::PortOwner> port_owner(std::uint16_t port) const override {
    return system_.port_owner(port);
  }
  bool network_up() const override { return system_.network_up(); }

 private:
  // The real Linux probe, which every other answer is passed to unchanged.
  platform::LinuxSystemProbe system_;
};

class Supervising : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = paths_under(dir_ / "local", dir_ / "profile", dir_ / "install");
    for (const auto& p : {paths_.data, paths_.scratch, paths_.state, paths_.logs, paths_.app_dir}) {
      fs::create_directories(p);
    }
    for (const char* p : {"tessari-server.exe", "tessari-pass-edge.exe", "cloudflared.exe",
                          "ffmpeg.exe", "ffprobe.exe"}) {
      fs::copy_file(fs::path(TESSARI_STANDINS_DIR) / p, paths_.app_dir / p);
    }
    config_.storage.provider = Provider::local;
    config_.storage.dir = (dir_ / "clips").string();
    config_.port = testing::free_port();
  }

  // Only tests that did not call quit_and_wait still have a joinable thread. The lock is released
  // in its own scope before join, so the supervisor thread can take it and see the quit request.
  void TearDown() override {
    if (thread_.joinable()) {
      {
        auto app = shared_->lock();
        request_quit(*app);
      }
      thread_.join();
    }
    // The thread is already joined here, so nothing else uses the shared App when it is destroyed.
    shared_.reset();
  }

  void control(const char* program, const std::string& json) {
    std::ofstream(paths_.app_dir / (std::string(program) + ".control.json")) << json;
  }

  // Builds App the way start-up does, with short restart pauses, arms it and runs the supervisor.
  void run(bool with_token) {
    auto credentials = credentials::new_credential_cache();
    // The keyring is real, so without a token any token left by an earlier test is removed; a
    // failed remove is ignored because absence is what is wanted.
    if (with_token) {
      ASSERT_TRUE(credentials->set(credentials::pass_token, SecretString(pass_token)));
    } else {
      (void)credentials->remove(credentials::pass_token);
    }
    App parts;
    parts.children = std::make_unique<platform::ChildTable>();
    parts.clock = std::make_unique<platform::LinuxSystemClock>();
    parts.probe = std::make_unique<SystemProbeBesideOtherTests>();
    parts.credentials = std::move(credentials);
    parts.theme = std::make_unique<platform::FixedSystemTheme>(1);
    parts.config = config_;
    parts.paths = paths_;
    App app = initial_app(std::move(parts), 0, false);
    // Restart pauses of 50 to 200 ms let the crash test reach its limit within the wait; the stop
    // and crash times stay at the program's own values.
    app.supervision.timing.backoff_base_ms = 50;
    app.supervision.timing.backoff_cap_ms = 200;
    // Set only when a test asks; otherwise the value from initial_app stays.
    if (connector_stop_ms_) app.supervision.timing.connector_stop_ms = *connector_stop_ms_;
    auto log = logs::open_app_log(paths_.logs);
    ASSERT_TRUE(log);
    app.log = std::move(log).value();
    start_children(app);
    // From here on App is reached only through shared_->lock(), from this thread and from the
    // supervisor thread.
    shared_ = std::make_unique<SharedApp>(std::move(app));
    thread_ = std::thread([this] {
      run_supervisor(*shared_, gui_, application_cycle_hooks(), std::chrono::milliseconds(50));
    });
  }

  // Polls the predicate under the lock until it holds or the limit passes. The lock is held only
  // while the predicate runs, so the predicate must not block.
  template <class F>
  bool until(F predicate, std::chrono::milliseconds limit = testing::wait_limit) {
    return eventually(
        [&] {
          auto app = shared_->lock();
          return predicate(*app);
        },
        limit);
  }

  std::string log_text() { return testing::read_file(paths_.logs / "tessari-app.log"); }
  // The log, and what of App holds the children back: for a wait's failure.
  std::string why() {
    std::string out = log_text();
    auto app = shared_->lock();
    const auto& s = app->supervision;
    const auto hold = [](const std::optional<HoldReason>& h) {
      return h ? std::to_string(static_cast<int>(*h)) : std::string("none");
    };
    out += "[wanted " + std::to_string(s.wanted) + ", token " +
           std::to_string(app->pass.has_token) + ", busy ports " +
           std::to_string(s.busy_ports.size()) + ", missing programs " +
           std::to_string(s.missing_programs.size()) + ", server hold " + hold(s.server.hold) +
           ", connector hold " + hold(s.connector.hold) + "]";
    return out;
  }
  // Matches only whole lines: the trailing "\n" keeps "instance: exited with 3" from matching a
  // line "instance: exited with 30".
  bool logged(const std::string& line) { return log_text().find(line + "\n") != std::string::npos; }
  // The log is written after the round that changed App lets go of it.
  bool comes_to_log(const std::string& line) {
    return eventually([&] { return logged(line); });
  }

  // Same quit as TearDown; once joined, the thread is no longer joinable, so TearDown only resets
  // shared_.
  void quit_and_wait() {
    {
      auto app = shared_->lock();
      request_quit(*app);
    }
    thread_.join();
  }

  testing::TempDir temp_{"tessari-supervisor"};
  fs::path dir_ = temp_.path();
  Paths paths_;
  Config config_;
  std::optional<std::uint64_t> connector_stop_ms_;  // the program's own unless set
  testing::RecordingGui gui_;
  std::unique_ptr<SharedApp> shared_;
  std::thread thread_;
};

TEST_F(Supervising, StartsTheServerThenThePassConnectorAndQuitsInOrder) {
  control("tessari-server", R"({"serve": {"stop_delay_ms": 100}})");
  run(true);
  ASSERT_TRUE(until([](App& a) {
    return a.children->running(ChildKind::server) && a.children->running(ChildKind::connector) &&
           a.pass.verdict == PassVerdict::accepted && a.pass.tunnel_up;
  })) << why();
  // The Pass named the box; the name was saved.
  ASSERT_TRUE(until([](App& a) { return a.config.name == "demo-box"; })) << why();
  // Re-reads the config file from disk, which shows the name was written out and not only held in
  // App.
  EXPECT_EQ(load_config(paths_.config_file)->name, "demo-box");

  quit_and_wait();
  EXPECT_EQ(gui_.ended, 0);
  const std::string log = log_text();
  const auto sidecar_exit = log.find("sidecar: exited with ");
  const auto instance_exit = log.find("instance: exited with ");
  ASSERT_NE(sidecar_exit, std::string::npos) << log;
  ASSERT_NE(instance_exit, std::string::npos) << log;
  // The first connector exit line comes before the first server exit line: the connector is
  // stopped first.
  EXPECT_LT(sidecar_exit, instance_exit);
  EXPECT_NE(log.find("instance: started\n"), std::string::npos);
  EXPECT_NE(log.find("sidecar: started\n"), std::string::npos);
  // The token never reached the log.
  EXPECT_EQ(log.find(pass_token), std::string::npos);
}

TEST_F(Supervising, ListsTheServersAccountsOnceItIsOnline) {
  control("tessari-server",
          R"({"admin": {"users": {"accounts": [{"name": "owner"}, {"name": "guest"}]}}})");
  // Without a token only the server is started, which is all this test needs.
  run(false);
  ASSERT_TRUE(until([](App& a) { return a.config.accounts_seen; })) << why();
  {
    auto app = shared_->lock();
    EXPECT_EQ(app->accounts.names, (std::vector<std::string>{"owner", "guest"}));
  }
  // accounts_seen is read back from the saved file as well.
  EXPECT_TRUE(load_config(paths_.config_file)->accounts_seen);
}

TEST_F(Supervising, ACrashingServerIsRestartedThenHeld) {
  control("tessari-server", R"({"serve": {"crash_exit_code": 3}})");
  run(false);
  ASSERT_TRUE(until([](App& a) { return a.supervision.server.hold == HoldReason::crash_loop; }))
      << why();
  EXPECT_TRUE(comes_to_log("instance: 5 crashes in 5 minutes; not restarting")) << log_text();
  const std::string log = log_text();
  std::size_t starts = 0;
  // Counts every occurrence, searching again from one past the last match; exactly five starts
  // shows a crash after the fifth start leads to a hold, not a sixth start.
  for (auto at = log.find("instance: started\n"); at != std::string::npos;
       at = log.find("instance: started\n", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 5u);
  EXPECT_TRUE(logged("instance: exited with 3"));
}

TEST_F(Supervising, AConnectorThatIgnoresTheInterruptIsTerminated) {
  control("tessari-pass-edge", R"({"on_sigint": "ignore"})");
  config_.name = "box";
  connector_stop_ms_ = 800;  // it is waited out in full
  run(true);
  ASSERT_TRUE(until([](App& a) {
    return a.children->running(ChildKind::server) && a.pass.tunnel_up;  // the connector is up
  })) << why();
  // cloudflared, started by the connector, has written down its process id.
  const fs::path cloudflared_record = paths_.app_dir / "cloudflared.record.jsonl";
  std::optional<std::string> record;
  // Waits until the record ends in a newline, so a half-written line is never parsed.
  ASSERT_TRUE(eventually([&] {
    record = testing::read_file_if_any(cloudflared_record);
    return record && record->ends_with("\n");
  })) << "cloudflared never wrote its record";
  quit_and_wait();
  EXPECT_TRUE(logged("sidecar: did not stop in time; terminated")) << log_text();
  EXPECT_TRUE(log_text().find("instance: exited with ") != std::string::npos);
  // cloudflared went with its connector's group.
  const auto at = record->find("\"pid\":");
  ASSERT_NE(at, std::string::npos);
  // Skips the 6 characters of "pid": and std::stol reads the digits up to the next non-digit; for
  // example, "pid":4321} gives 4321.
  const pid_t pid = static_cast<pid_t>(std::stol(record->substr(at + 6)));
  // cloudflared was started by the connector and is not a direct child here, so it is gone only if
  // it ended with the connector's group.
  EXPECT_TRUE(eventually([pid] { return platform::testing::pid_gone(pid); }));
}

// Each parameter pairs a connector exit code with the hold the supervisor is expected to set for
// it.
class ConnectorVerdicts : public Supervising,
                          public ::testing::WithParamInterface<std::pair<int, HoldReason>> {};

TEST_P(ConnectorVerdicts, HoldTheConnectorWithoutCountingACrash) {
  const auto [code, hold] = GetParam();
  control("tessari-pass-edge", R"({"events": [], "write_credential": false, "exit_code": )" +
                                   std::to_string(code) + "}");
  config_.name = "box";
  run(true);
  ASSERT_TRUE(until([hold = hold](App& a) { return a.supervision.connector.hold == hold; }))
      << why();
  EXPECT_TRUE(comes_to_log("sidecar: exited with " + std::to_string(code))) << log_text();
  // The lock is held to the end of the test and released before TearDown takes it again.
  auto app = shared_->lock();
  // No recorded exit time means this exit was not counted toward the crash limit.
  EXPECT_TRUE(app->supervision.connector.exit_times.empty());
  EXPECT_TRUE(app->children->running(ChildKind::server));
}

// Each pair runs the test once, with a fresh fixture and keyring state.
INSTANTIATE_TEST_SUITE_P(ExitCodes, ConnectorVerdicts,
                         ::testing::Values(std::make_pair(2, HoldReason::pass_unreachable),
                                           std::make_pair(3, HoldReason::disabled),
                                           std::make_pair(64, HoldReason::stopped)));

}  // namespace
}  // namespace tessari
