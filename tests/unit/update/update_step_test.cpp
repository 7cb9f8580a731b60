#include "core/update/update_step.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/supervisor/supervisor_control.hpp"
#include "core/update/update_install.hpp"
#include "core/update/update_texts.hpp"
#include "support/fake_update_facility.hpp"
#include "support/quiet_gui.hpp"
#include "support/read_file.hpp"
#include "support/test_app.hpp"

namespace tessari::update {
namespace {

namespace fs = std::filesystem;
using testing::FakeFacility;
using testing::TestApp;
using K = UpdatePhase::Kind;

constexpr std::uint64_t retry = default_retry_interval_ms;
constexpr std::uint64_t day = default_check_interval_ms;

// Records the page events and the update window's openings and closings.
class UpdateGui final : public testing::QuietGui {
 public:
  void emit_event(const std::string& name, const std::string& payload) override {
    std::lock_guard lock(mutex);
    events.push_back(name + " " + payload);
  }
  void restart_process() override {
    std::lock_guard lock(mutex);
    ++restarts;
  }
  void open_update_window(const std::string& fragment, bool dark) override {
    std::lock_guard lock(mutex);
    windows.push_back((dark ? "dark " : "") + fragment);
  }
  void close_update_window() override {
    std::lock_guard lock(mutex);
    windows.push_back("closed");
  }

  std::mutex mutex;
  std::vector<std::string> events, windows;
  int restarts = 0;
};

class UpdateStep : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.app.update.built_in = true;
    t_.clock->unix_ms = 1700000000000;
    t_.app.update.current_version = "0.9.19";
    state_ = t_.app.paths.state;
    log_file_ = t_.app.paths.logs / "tessari-app.log";
  }

  // Moves the App behind its lock; the test may set up App before.
  void start() {
    shared_ = std::make_unique<SharedApp>(std::move(t_.app));
    driver_ = std::make_unique<UpdateDriver>(UpdateDriver{
        gui_,
        [this]() -> Result<std::shared_ptr<UpdateFacility>> {
          if (build_error_) return err(*build_error_);
          return std::shared_ptr<UpdateFacility>(facility_);
        },
        [this](const Result<AdminCommand>&) {
          ++readings_;
          return activity_;
        },
        [this]() { ++before_exits_; },
        std::nullopt,
        std::nullopt,
    });
  }

  // One update step; a download it starts is waited for, so the next step collects it.
  void step(std::uint64_t now) {
    update_step(*shared_, *driver_, now);
    if (driver_->download) driver_->download->wait();
  }

  template <class F>
  auto with_app(F f) {
    auto app = shared_->lock();
    return f(*app);
  }
  UpdateState state() {
    return with_app([](App& a) { return a.update; });
  }
  // Marks the children as running or ended, as the child table would see them.
  void set_running(std::initializer_list<platform::ChildKind> kinds, bool running) {
    with_app([&](App& a) {
      auto* host = static_cast<testing::FakeChildHost*>(a.children.get());
      for (const auto kind : kinds) host->entries[kind].running = running;
    });
  }
  std::string log() { return testing::read_file(log_file_); }
  bool logged(const std::string& line) { return log().find(line + "\n") != std::string::npos; }
  std::vector<std::string> windows() {
    std::lock_guard lock(gui_.mutex);
    return gui_.windows;
  }
  std::size_t changed_events() {
    std::lock_guard lock(gui_.mutex);
    std::size_t n = 0;
    for (const auto& e : gui_.events) n += e == "tessari://changed null";
    return n;
  }
  // Reaches Ready(version) with the installer downloaded: check, download, collect.
  void downloaded(const std::string& version, std::uint64_t& now) {
    facility_->offers(version);
    step(now);         // check
    step(now += 500);  // download
    step(now += 500);  // collect
    ASSERT_TRUE(state().downloaded);
  }

  TestApp t_;
  fs::path state_, log_file_;
  UpdateGui gui_;
  std::shared_ptr<FakeFacility> facility_ = std::make_shared<FakeFacility>();
  std::optional<std::string> build_error_;
  Activity activity_ = Activity::nothing();
  int readings_ = 0;
  int before_exits_ = 0;
  std::unique_ptr<SharedApp> shared_;
  std::unique_ptr<UpdateDriver> driver_;
};

TEST_F(UpdateStep, NothingOfferedChecksAtOnceThenDaily) {
  start();
  step(0);
  UpdateState s = state();
  EXPECT_EQ(s.phase, UpdatePhase::quiet());
  EXPECT_TRUE(s.found_nothing);
  EXPECT_EQ(s.last_check, 0u);
  EXPECT_EQ(s.next_check, day);
  EXPECT_EQ(s.last_check_text, "up to date");
  EXPECT_TRUE(logged("update: this is the newest Tessari"));
  EXPECT_EQ(
      facility_->timeouts,
      (std::vector<std::optional<std::chrono::milliseconds>>{std::chrono::milliseconds(15000)}));
  EXPECT_EQ(changed_events(), 1u);

  step(7999);
  EXPECT_EQ(changed_events(), 1u) << "nothing changed";
  step(8000);
  EXPECT_EQ(state().last_check_text, "checked just now");
  EXPECT_EQ(changed_events(), 2u) << "the published text changed";
  step(day - 1);
  EXPECT_EQ(facility_->timeouts.size(), 1u);
  step(day);
  EXPECT_EQ(facility_->timeouts.size(), 2u);
  EXPECT_EQ(readings_, 0) << "no activity is read without an update";
}

TEST_F(UpdateStep, WithoutTheKeyNothingIsChecked) {
  t_.app.update.built_in = false;
  start();
  step(0);
  EXPECT_TRUE(facility_->timeouts.empty());
  EXPECT_EQ(changed_events(), 0u);
  with_app([](App& a) { request_update_check(a); });
  EXPECT_FALSE(state().check_asked);
  EXPECT_FALSE(logged("update: a check was asked for"));
}

TEST_F(UpdateStep, AnOfferedVersionIsDownloadedThenInstalledOnAQuietMoment) {
  start();
  facility_->offers("0.9.20");
  step(0);
  EXPECT_EQ(state().phase, UpdatePhase::ready("0.9.20"));
  EXPECT_TRUE(logged("update: downloading 0.9.20"));  // the status after the check
  EXPECT_TRUE(
      with_app([](App& a) { return update_available(a.update) && !update_ready(a.update); }));

  step(500);
  EXPECT_EQ(state().note, "Downloading…");
  EXPECT_EQ(update_status_text(state()), "Downloading…");
  step(1000);
  UpdateState s = state();
  EXPECT_TRUE(s.downloaded);
  EXPECT_EQ(s.note, std::nullopt);
  EXPECT_TRUE(logged("update: 0.9.20, was downloaded and its signature checks out"));
  EXPECT_EQ(facility_->downloaded, std::vector<std::string>{"0.9.20"});
  // The download checked again without a request time-out.
  EXPECT_EQ(facility_->timeouts.back(), std::nullopt);
  // The same step saw the install due and found the server quiet: it installed at once.
  EXPECT_EQ(readings_, 1);
  EXPECT_EQ(facility_->installs, std::vector<std::string>{"0.9.20 3 bytes"});
  EXPECT_EQ(before_exits_, 1);
  // The facility returned without an error: the program is started again.
  EXPECT_EQ(gui_.restarts, 1);
  EXPECT_TRUE(logged("update: stopping to install 0.9.20"));
  std::ifstream marker(state_ / "update-arrival.json");
  std::string text;
  std::getline(marker, text);
  EXPECT_EQ(text, R"({"auto":true,"from":"0.9.19","to":"0.9.20"})");
  EXPECT_TRUE(with_app(
      [](App& a) { return a.supervision.updating && a.supervision.stop == StopPhase::stopped; }));
  EXPECT_EQ(state().phase, UpdatePhase::applying("0.9.20"));
  EXPECT_EQ(windows(), std::vector<std::string>{
                           "s=installing&l=Updating%20to%200.9.20%20%C2%B7%20restarting"});
}

TEST_F(UpdateStep, ABusyServerPostponesTheAutomaticInstall) {
  activity_ = Activity::making(2);
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  UpdateState s = state();
  EXPECT_EQ(s.note, "waiting for a quiet moment (2 clips are still being made)");
  EXPECT_EQ(s.install_not_before, now + retry);
  EXPECT_TRUE(facility_->installs.empty());
  EXPECT_TRUE(with_app([](App& a) { return update_ready(a.update) && !server_quiet(a.update); }));
  const int readings = readings_;
  step(now + 1000);
  EXPECT_EQ(readings_, readings) << "a fresh reading is not taken again";

  activity_ = Activity::could_not_ask("no listing");
  step(now + retry);
  EXPECT_EQ(state().note, "waiting for a quiet moment (this PC could not be asked: no listing)");
  EXPECT_TRUE(facility_->installs.empty());

  activity_ = Activity::nothing();
  step(now + 2 * retry);
  EXPECT_EQ(facility_->installs.size(), 1u);
}

TEST_F(UpdateStep, ACheckErrorWithTheFallbackWordsReadsNothingForThisPc) {
  start();
  const std::string e =
      "none of the fallback platforms linux-x86_64, linux were found in the manifest";
  facility_->check_fails(e);
  step(0);
  EXPECT_EQ(state().phase, UpdatePhase::failed("nothing for this PC yet"));
  EXPECT_TRUE(logged("update: the check failed: " + e));
  EXPECT_EQ(state().next_check, 3600000u);
  step(3599999);
  EXPECT_EQ(facility_->timeouts.size(), 1u);

  facility_->check_fails("https://u/latest.json: no answer in time");
  step(3600000);
  EXPECT_EQ(state().phase, UpdatePhase::failed("https://u/latest.json: no answer in time"));

  build_error_ = "the update key is not a minisign public key";
  with_app([](App& a) { request_update_check(a); });
  EXPECT_EQ(state().phase, UpdatePhase::quiet()) << "a failure clears when a check is asked";
  EXPECT_TRUE(state().check_asked);
  step(3600001);
  EXPECT_EQ(state().phase, UpdatePhase::failed("the update key is not a minisign public key"));
  EXPECT_FALSE(state().check_asked);
}

TEST_F(UpdateStep, AFailedCheckLeavesAReadyVersionAlone) {
  start();
  std::uint64_t now = 0;
  activity_ = Activity::making(1);
  downloaded("0.9.20", now);
  facility_->check_fails("offline");
  step(day + 10);
  EXPECT_EQ(state().phase, UpdatePhase::ready("0.9.20"));
  EXPECT_TRUE(state().downloaded);
  EXPECT_EQ(state().next_check, day + 10 + 3600000);
}

TEST_F(UpdateStep, ANotNewerOfferIsRefused) {
  start();
  facility_->offers("0.9.19");
  step(0);
  EXPECT_EQ(state().phase, UpdatePhase::failed("0.9.19 refused; nothing was installed"));
  EXPECT_TRUE(logged("update: 0.9.19 refused; nothing was installed"));
}

TEST_F(UpdateStep, AWithdrawnReleaseFailsTheDownloadAndIsTriedAgainLater) {
  start();
  facility_->offers("0.9.20");
  step(0);
  facility_->offers_nothing();  // withdrawn between the check and the download
  step(500);
  step(1000);
  UpdateState s = state();
  EXPECT_FALSE(s.downloaded);
  EXPECT_EQ(s.note, "the download did not work: that release is no longer published");
  EXPECT_EQ(update_status_text(s),
            "0.9.20 — the download did not work: that release is no longer published");
  EXPECT_TRUE(logged("update: the download did not work: that release is no longer published"));
  EXPECT_EQ(s.download_not_before, 1000 + retry);
  EXPECT_TRUE(facility_->downloaded.empty());

  facility_->offers("0.9.21");  // replaced by a newer one meanwhile
  step(1000 + retry - 1);
  EXPECT_EQ(facility_->timeouts.size(), 2u) << "no new download before the retry time";
  step(1000 + retry);
  step(1500 + retry);
  EXPECT_EQ(
      state().note,
      "the download did not work: 0.9.21 is published now, not 0.9.20; nothing was downloaded");
}

TEST_F(UpdateStep, ADownloadThatStopsWithoutAWordIsAFailure) {
  start();
  facility_->offers("0.9.20");
  step(0);
  // A channel whose sending end is dropped unanswered.
  driver_->download = std::promise<Result<InstallerInHand>>().get_future();
  step(500);
  EXPECT_EQ(state().note, "the download did not work: the download stopped without a word");
}

TEST_F(UpdateStep, ABrakedVersionWaitsForTheOwnerWhoMayStillInstallIt) {
  t_.app.update.brake = "0.9.20";
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  EXPECT_TRUE(facility_->installs.empty());
  EXPECT_EQ(update_status_text(state()), "0.9.20 not installed — no automatic retry");
  EXPECT_EQ(readings_, 1) << "the activity is read for the tray's install item";
  EXPECT_TRUE(with_app([](App& a) { return update_ready(a.update) && server_quiet(a.update); }));

  with_app([](App& a) { ask_for_install(a); });
  EXPECT_TRUE(logged("update: an install was asked for"));
  step(now + 500);
  EXPECT_EQ(facility_->installs.size(), 1u);
  std::ifstream marker(state_ / "update-arrival.json");
  std::string text;
  std::getline(marker, text);
  EXPECT_EQ(text, R"({"auto":false,"from":"0.9.19","to":"0.9.20"})");
}

// Install now, then Quit, with the children down: a quit that lands before the update step
// ends the program and installs nothing; without the quit the install runs at once.
struct DownCase {
  const char* name;
  void (*down)(App&);
  bool quit;
};

class UpdateStepChildrenDown : public UpdateStep, public ::testing::WithParamInterface<DownCase> {};

TEST_P(UpdateStepChildrenDown, AQuitBeforeTheInstallBeginsInstallsNothing) {
  const DownCase& c = GetParam();
  t_.app.config.updates.apply_automatically = false;
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  with_app([&](App& a) {
    c.down(a);
    ask_for_install(a);
    if (c.quit) request_quit(a);
  });
  step(now += 500);
  if (!c.quit) {
    EXPECT_EQ(facility_->installs.size(), 1u);
    return;
  }
  EXPECT_TRUE(facility_->installs.empty());
  EXPECT_FALSE(fs::exists(state_ / "update-arrival.json"));
  EXPECT_TRUE(windows().empty()) << "no installing window";
  EXPECT_TRUE(logged("update: 0.9.20 was not installed: Tessari is quitting"));
  EXPECT_TRUE(with_app([](App& a) {
    return !a.supervision.updating && !installing(a.update) && a.update.downloaded && quit_asked(a);
  }));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateStepChildrenDown,
                         ::testing::Values(DownCase{"never_started", [](App&) {}, true},
                                           DownCase{"stopped_by_the_owner",
                                                    [](App& a) { stop_children(a); }, true},
                                           DownCase{"held_after_crashes",
                                                    [](App& a) {
                                                      a.supervision.wanted = true;
                                                      a.supervision.server.hold =
                                                          HoldReason::crash_loop;
                                                    },
                                                    true},
                                           DownCase{"never_started_no_quit", [](App&) {}, false},
                                           DownCase{"stopped_by_the_owner_no_quit",
                                                    [](App& a) { stop_children(a); }, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(UpdateStep, AManualInstallStopsTheChildrenFirst) {
  t_.app.config.updates.apply_automatically = false;
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  EXPECT_EQ(state().note, "waiting for you to install it");
  EXPECT_TRUE(facility_->installs.empty());

  // Both children run: the install waits for the orderly stop.
  set_running({platform::ChildKind::server, platform::ChildKind::connector}, true);
  with_app([](App& a) { ask_for_install(a); });
  step(now += 500);
  EXPECT_TRUE(facility_->installs.empty());
  EXPECT_TRUE(with_app([](App& a) {
    return a.supervision.stop == StopPhase::stopping_connector && a.supervision.updating &&
           installing(a.update) && !update_ready(a.update) && a.update.window &&
           a.update.window->splash == Splash::installing("0.9.20");
  }));
  EXPECT_EQ(windows().size(), 1u);
  // The cycle's install action at the end of the stop.
  set_running({platform::ChildKind::server, platform::ChildKind::connector}, false);
  install_when_applying(*shared_, *driver_, now);
  EXPECT_EQ(facility_->installs.size(), 1u);
}

TEST_F(UpdateStep, UpdatesSwitchedOffDuringTheStopCallTheInstallOff) {
  t_.app.config.updates.apply_automatically = false;
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  set_running({platform::ChildKind::connector}, true);
  with_app([](App& a) { ask_for_install(a); });
  step(now += 500);
  ASSERT_TRUE(with_app(
      [](App& a) { return a.supervision.updating && a.supervision.stop != StopPhase::none; }));
  with_app([](App& a) { a.config.updates.enabled = false; });
  step(now += 500);
  EXPECT_EQ(state().phase, UpdatePhase::quiet());
  set_running({platform::ChildKind::connector}, false);
  install_when_applying(*shared_, *driver_, now);
  EXPECT_TRUE(facility_->installs.empty());
  EXPECT_TRUE(with_app([](App& a) {
    return !a.supervision.updating && a.supervision.wanted && a.supervision.stop == StopPhase::none;
  })) << "the children run again instead of staying down as updating";
  step(now += 500);
  EXPECT_TRUE(with_app([](App& a) { return !a.update.window.has_value(); }))
      << "the installing window closes";
}

TEST_F(UpdateStep, AStartDuringTheStopForAnInstallLeavesAFailedAttempt) {
  t_.app.config.updates.apply_automatically = false;
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  set_running({platform::ChildKind::server}, true);
  with_app([](App& a) { ask_for_install(a); });
  step(now += 500);
  ASSERT_TRUE(with_app([](App& a) { return installing(a.update) && a.supervision.updating; }));
  t_.clock->now_ms = now;

  // The page's Start while the server is being stopped for the install.
  with_app([](App& a) { start_children(a); });
  UpdateState s = state();
  EXPECT_EQ(s.phase, UpdatePhase::ready("0.9.20"));
  EXPECT_EQ(s.note,
            "the last attempt did not work: the server was started again before the install "
            "could run");
  EXPECT_EQ(s.install_not_before, now + retry);
  EXPECT_TRUE(s.downloaded) << "the owner may ask again";
  EXPECT_FALSE(s.brake) << "an install that never ran is not braked";
  EXPECT_TRUE(
      logged("update: the install of 0.9.20 was called off: the server was started again "
             "before the install could run"));
  EXPECT_TRUE(with_app([](App& a) {
    return !a.supervision.updating && a.supervision.wanted && a.supervision.stop == StopPhase::none;
  }));

  // The server stops on its own later: no install, and the installing window closes.
  set_running({platform::ChildKind::server}, false);
  install_when_applying(*shared_, *driver_, now);
  step(now += 500);
  EXPECT_TRUE(facility_->installs.empty());
  EXPECT_EQ(windows().back(), "closed");

  // Asked for again, it installs.
  with_app([](App& a) { ask_for_install(a); });
  step(now + retry + 1);
  EXPECT_EQ(facility_->installs.size(), 1u);
}

TEST_F(UpdateStep, AFailedInstallWritesTheBrakeAndStartsTheChildrenAgain) {
  activity_ = Activity::nothing();
  facility_->install_error = "the installer could not be started: Permission denied (os error 13)";
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  ASSERT_EQ(facility_->installs.size(), 1u);
  const std::string e = *facility_->install_error;
  UpdateState s = state();
  EXPECT_EQ(s.phase, UpdatePhase::ready("0.9.20"));
  EXPECT_EQ(s.note, "the last attempt did not work: " + e);
  EXPECT_EQ(s.brake, "0.9.20");
  EXPECT_TRUE(s.downloaded) << "the owner may ask again";
  EXPECT_EQ(s.install_not_before, now + retry);
  EXPECT_EQ(update_status_text(s), "0.9.20 not installed — no automatic retry");
  std::ifstream brake(state_ / "update-brake");
  std::string text;
  std::getline(brake, text);
  EXPECT_EQ(text, "0.9.20");
  EXPECT_FALSE(fs::exists(state_ / "update-arrival.json"));
  EXPECT_NE(
      log().find("update: the install failed: " + e + "\nupdate: no automatic retry for 0.9.20\n"),
      std::string::npos);
  EXPECT_TRUE(with_app([](App& a) {
    return !a.supervision.updating && a.supervision.wanted && a.update.window &&
           a.update.window->splash == Splash::failed("0.9.19", "0.9.20");
  }));
  EXPECT_EQ(windows(), (std::vector<std::string>{
                           "s=installing&l=Updating%20to%200.9.20%20%C2%B7%20restarting",
                           "s=failed&l=0.9.20%20not%20installed%20%C2%B7%20still%200.9.19"}));
  // No automatic retry; the owner's install goes ahead.
  step(now + retry + 1);
  EXPECT_EQ(facility_->installs.size(), 1u);
  with_app([](App& a) { ask_for_install(a); });
  step(now + retry + 2);
  EXPECT_EQ(facility_->installs.size(), 2u);
}

TEST_F(UpdateStep, AnAutomaticInstallWithoutItsMarkerIsBraked) {
  start();
  fs::remove_all(state_);
  std::ofstream(state_) << "a file where the state folder should be";
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  EXPECT_TRUE(facility_->installs.empty());
  UpdateState s = state();
  EXPECT_EQ(s.brake, "0.9.20");
  EXPECT_EQ(s.note, "the last attempt did not work: the marker was not written");
  EXPECT_TRUE(logged("update: no automatic retry for 0.9.20"));
  EXPECT_NE(log().find("update: the marker was not written: "), std::string::npos);

  // The owner's install goes on without the marker.
  with_app([](App& a) { ask_for_install(a); });
  step(now + 500);
  EXPECT_EQ(facility_->installs.size(), 1u);
}

TEST_F(UpdateStep, AnInstallerThatIsNotTheApprovedVersionIsRefused) {
  start();
  std::uint64_t now = 0;
  activity_ = Activity::making(1);
  downloaded("0.9.20", now);
  driver_->in_hand->version = "0.9.19";  // not newer than the running version
  driver_->in_hand->offer.version = "0.9.19";
  with_app([](App& a) { a.update.phase = UpdatePhase::applying("0.9.19"); });
  install_when_applying(*shared_, *driver_, now);
  EXPECT_TRUE(facility_->installs.empty());
  EXPECT_TRUE(
      logged("update: the installer in hand is not the version that was approved; "
             "nothing was installed"));
  EXPECT_FALSE(state().downloaded);
  EXPECT_FALSE(driver_->in_hand.has_value());
}

TEST_F(UpdateStep, TheInstallerIsFetchedAgainWhenItIsNotInHand) {
  start();
  std::uint64_t now = 0;
  activity_ = Activity::making(1);
  downloaded("0.9.20", now);
  driver_->in_hand.reset();
  with_app([](App& a) { ask_for_install(a); });
  step(now += 500);
  EXPECT_TRUE(logged("update: the installer is not in hand; fetching it again"));
  EXPECT_FALSE(state().downloaded);
  EXPECT_EQ(state().phase, UpdatePhase::ready("0.9.20"));
}

TEST_F(UpdateStep, SwitchingUpdatesOffDropsTheReadyVersionAndOnChecksAtOnce) {
  start();
  std::uint64_t now = 0;
  activity_ = Activity::making(1);
  downloaded("0.9.20", now);
  with_app([](App& a) { a.config.updates.enabled = false; });
  step(now += 500);
  UpdateState s = state();
  EXPECT_EQ(s.phase, UpdatePhase::quiet());
  EXPECT_FALSE(s.downloaded);
  EXPECT_EQ(s.note, std::nullopt);
  EXPECT_EQ(s.next_check, 0u);
  EXPECT_FALSE(driver_->in_hand.has_value());
  EXPECT_TRUE(
      with_app([](App& a) { return !update_available(a.update) && !update_ready(a.update); }));
  const auto checks = facility_->timeouts.size();
  step(now += 500);
  EXPECT_EQ(facility_->timeouts.size(), checks) << "no check while off";
  with_app([](App& a) { a.config.updates.enabled = true; });
  step(now += 500);
  EXPECT_EQ(facility_->timeouts.size(), checks + 1);
}

TEST_F(UpdateStep, ACheckAskedForDuringAnInstallRunsNoCheck) {
  start();
  with_app([](App& a) {
    a.update.phase = UpdatePhase::applying("0.9.20");
    a.update.next_check = 5000;
    request_update_check(a);
  });
  EXPECT_TRUE(logged("update: a check was asked for"));
  EXPECT_FALSE(state().check_asked);
  step(0);
  EXPECT_TRUE(facility_->timeouts.empty());
}

// The update window across the cycles, by the wall clock of App.
TEST_F(UpdateStep, TheUpdateWindowMovesFromStartingToDoneAndCloses) {
  t_.app.update.window = UpdateWindow{Splash::starting("0.9.19"), 1700000000000, false};
  t_.app.update.built_in = false;
  start();
  // Not set up: the status code is not offline, so Done comes at once.
  t_.clock->unix_ms += 100;
  step(0);
  EXPECT_TRUE(with_app([&](App& a) {
    return a.update.window == UpdateWindow{Splash::done("0.9.19"), t_.clock->unix_ms.load(), false};
  }));
  t_.clock->unix_ms += 1999;
  step(0);
  EXPECT_TRUE(with_app([](App& a) { return a.update.window.has_value(); }));
  t_.clock->unix_ms += 1;
  step(0);
  EXPECT_FALSE(with_app([](App& a) { return a.update.window.has_value(); }));
  EXPECT_EQ(windows(), (std::vector<std::string>{"s=done&l=Updated%20to%200.9.19", "closed"}));
}

TEST_F(UpdateStep, AWindowThePersonClosedIsNotShownAgainUntilACheckIsAsked) {
  t_.app.update.window = UpdateWindow{Splash::installing("0.9.20"), 1700000000000, false};
  t_.app.update.phase = UpdatePhase::applying("0.9.20");
  start();
  with_app([](App& a) { note_update_window_closed(a); });
  show_update_progress(*shared_, *driver_);
  EXPECT_TRUE(with_app([](App& a) {
    return a.update.window->dismissed &&
           a.update.window->splash == Splash::failed("0.9.19", "0.9.20");
  }));
  EXPECT_TRUE(windows().empty()) << "not shown to a person who closed it";
  with_app([](App& a) { request_update_check(a); });
  EXPECT_FALSE(with_app([](App& a) { return a.update.window->dismissed; }));
  t_.clock->unix_ms += 8000;
  step(0);
  EXPECT_FALSE(with_app([](App& a) { return a.update.window.has_value(); })) << "closed after 8 s";
  EXPECT_EQ(windows(), std::vector<std::string>{"closed"});
}

// The supervisor sleeps toward the step's next instant at rest: in a walk of 500 ms steps, the
// step changes something only once the instant it announced after the step before has come, and
// each announced instant brings a change.
class UpdateStepPace : public UpdateStep {
 protected:
  // Steps every 500 ms from `now` to two hours; answers how many steps changed something.
  int walk(std::uint64_t now) {
    const auto seen = [&] {
      const UpdateState s = state();
      return std::make_tuple(s.last_check_text, s.phase, s.next_check, s.note, s.activity_at,
                             s.install_not_before, readings_, facility_->timeouts.size(),
                             changed_events());
    };
    const auto due_at = [&](std::uint64_t at) {
      return with_app([&](App& a) { return update_due_at(a, *driver_, at); });
    };
    auto before = seen();
    auto due = due_at(now);
    int changes = 0;
    for (now += 500; now <= 2 * 3600000; now += 500) {
      step(now);
      const auto after = seen();
      const bool reached = due && now >= *due;
      if (after != before) {
        ++changes;
        EXPECT_TRUE(reached) << "work at " << now << " before its instant";
      } else {
        EXPECT_FALSE(reached) << "nothing to do at the announced " << now;
      }
      before = after;
      due = due_at(now);
      EXPECT_TRUE(!due || *due > now) << "an instant that has passed would keep the cycle awake";
    }
    return changes;
  }
};

TEST_F(UpdateStepPace, AfterACheckThatFoundNothingTheTextIsTheOnlyWork) {
  start();
  step(0);
  // "checked just now" at 8 s, a new minute 59 times, then each hour.
  EXPECT_EQ(walk(0), 1 + 59 + 2);
}

TEST_F(UpdateStepPace, AReadyUpdateOnABusyServerReadsItsActivityWhenDue) {
  activity_ = Activity::making(1);
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  // A stale reading every 180 s, and an install attempt (with its reading) every 600 s.
  EXPECT_EQ(walk(now), 3 + 11 * 4);
}

// Check now and then Install now, both before the next step: the step checks first and leaves
// the install due, so that the cycle comes again for it without further news.
TEST_F(UpdateStep, AnInstallAskedBehindACheckStaysDueUntilItRuns) {
  t_.app.config.updates.apply_automatically = false;
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  ASSERT_EQ(state().note, "waiting for you to install it");
  const auto due_at = [&](std::uint64_t at) {
    return with_app([&](App& a) { return update_due_at(a, *driver_, at); });
  };
  const auto rests = [&](std::uint64_t at) {
    const auto due = due_at(at);
    return !due || *due > at;
  };
  ASSERT_TRUE(rests(now + 20)) << "at rest before the owner acts";
  const std::size_t checks = facility_->checks();
  with_app([](App& a) {
    request_update_check(a);
    ask_for_install(a);
  });
  step(now += 500);
  EXPECT_EQ(facility_->checks(), checks + 1) << "the check went first";
  EXPECT_TRUE(facility_->installs.empty());
  // The pace reads the rules once the cycle has ended, a little later.
  EXPECT_FALSE(rests(now + 20)) << "the install is left for the next step";
  step(now += 500);
  EXPECT_EQ(facility_->installs.size(), 1u);
  EXPECT_TRUE(rests(now + 20)) << "nothing is left";
}

// A box the owner stopped has no stop left to end for the install: it runs at once.
TEST_F(UpdateStep, AnInstallAskedForAStoppedBoxRunsAtOnce) {
  t_.app.config.updates.apply_automatically = false;
  start();
  std::uint64_t now = 0;
  downloaded("0.9.20", now);
  with_app([](App& a) {
    request_stop(a);
    std::vector<RoundAction> actions;
    on_children_stopped(a, actions);  // the cycle's last step of the stop
  });
  ASSERT_EQ(with_app([](App& a) { return a.supervision.stop; }), StopPhase::settled);
  with_app([](App& a) { ask_for_install(a); });
  step(now += 500);
  EXPECT_EQ(facility_->installs.size(), 1u);
  EXPECT_EQ(gui_.restarts, 1);
}

TEST_F(UpdateStep, ARunningDownloadKeepsTheStepLookingEveryCycle) {
  facility_->offers("0.9.20");
  start();
  update_step(*shared_, *driver_, 0);    // check
  update_step(*shared_, *driver_, 500);  // starts the download
  ASSERT_TRUE(driver_->download);
  EXPECT_EQ(with_app([&](App& a) { return update_due_at(a, *driver_, 500); }), 500u);
  driver_->download->wait();
  update_step(*shared_, *driver_, 1000);  // collects it
  EXPECT_NE(with_app([&](App& a) { return update_due_at(a, *driver_, 1000); }), 1000u);
}

TEST_F(UpdateStep, SwitchedOffOrWithoutTheKeyNothingIsEverDue) {
  t_.app.config.updates.enabled = false;
  start();
  step(0);
  EXPECT_EQ(with_app([&](App& a) { return update_due_at(a, *driver_, 0); }), std::nullopt);
  with_app([](App& a) {
    a.config.updates.enabled = true;
    a.update.built_in = false;
    return 0;
  });
  step(500);
  EXPECT_EQ(with_app([&](App& a) { return update_due_at(a, *driver_, 500); }), std::nullopt);
}

}  // namespace
}  // namespace tessari::update
