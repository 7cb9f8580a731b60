/*
 * Tests three steps of the live store check. `report_storage_check` reads a `DoctorReport` into
 * `live_check`, `live_verdict`, `live_checked_at` and one log line. `store_env` builds the server
 * environment for a picked bucket card from the saved config and the next-slot keys.
 * `check_live_store` runs the doctor over a `SharedApp`: it sets a restart request, releases the
 * lock while the doctor runs, then records the report and builds the caller's answer.
 */
#include "core/storage/store_checks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/credentials/credential_entry.hpp"
#include "core/server/doctor_report.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"
#include "support/test_time.hpp"

namespace tessari {
namespace {

using admin::DoctorCheck;
using admin::DoctorReport;
using testing::TestApp;
using V = admin::CheckVerdict;

// An ok store line in the form the server writes, starting with "STORAGE_DIR=".
const std::string writable = "STORAGE_DIR=/srv/clips writable (probe file created and removed)";
// The text used when the report has no line to read.
const std::string nothing_read = "the check produced nothing to read; the log has the whole run";

// A folder store reads "store" lines and a bucket reads "bucket" lines, and a FAIL line wins over
// an ok one. For a folder, ok with the "STORAGE_DIR=" start is writable, ok without it is
// unavailable, and FAIL is not writable. With no line of the right kind, `live_check` fails on the
// report's first plain line, or on `nothing_read`, and the verdict and its time stay as they were.
// Bucket log lines add the verdict and text after a dash.
TEST(ReportStorageCheck, FolderAndBucketReportsTheirStatusWordAndLogLine) {
  const struct {
    const char* what;
    Provider provider;
    DoctorReport report;
    LiveCheck check;
    std::optional<StoreVerdict> verdict;  // none: the previous one stays
    std::string log;
  } cases[] = {
      {"a writable folder",
       Provider::local,
       {{{"store", writable, V::ok}}, {}, 0},
       {V::ok, writable},
       StoreVerdict::writable,
       "storage: fs writable"},
      {"ok, then FAIL: the FAIL decides",
       Provider::local,
       {{{"store", writable, V::ok},
         {"store", "STORAGE_DIR=/srv is not writable by this process: EACCES", V::fail}},
        {},
        1},
       {V::fail, "STORAGE_DIR=/srv is not writable by this process: EACCES"},
       StoreVerdict::not_writable,
       "storage: fs not writable"},
      {"ok without its STORAGE_DIR= beginning",
       Provider::local,
       {{{"store", "/srv writable (probe file created and removed)", V::ok}}, {}, 0},
       {V::fail, "/srv writable (probe file created and removed)"},
       StoreVerdict::unavailable,
       "storage: fs unavailable"},
      {"no store line: the first other line",
       Provider::local,
       {{{"bucket", "s3: x answered", V::ok}}, {"tessari-server: checking", "second"}, 1},
       {V::fail, "tessari-server: checking"},
       std::nullopt,
       "storage: fs unavailable"},
      {"nothing at all",
       Provider::local,
       {{}, {}, 0},
       {V::fail, nothing_read},
       std::nullopt,
       "storage: fs unavailable"},
      {"bucket ok and FAIL: the FAIL decides",
       Provider::r2,
       {{{"bucket", "s3: clips answered", V::ok},
         {"bucket", "s3: denied: access key refused", V::fail}},
        {},
        1},
       {V::fail, "s3: denied: access key refused"},
       StoreVerdict::denied,
       "storage: s3 FAIL \u2014 s3: denied: access key refused"},
      {"bucket warn",
       Provider::b2,
       {{{"bucket", "s3: slow", V::warn}}, {}, 0},
       {V::warn, "s3: slow"},
       StoreVerdict::reachable,
       "storage: s3 warn \u2014 s3: slow"},
      {"bucket skip",
       Provider::other,
       {{{"bucket", "not checked", V::skip}}, {}, 0},
       {V::skip, "not checked"},
       StoreVerdict::unavailable,
       "storage: s3 skip \u2014 not checked"},
      {"store lines do not count for a bucket",
       Provider::s3,
       {{{"store", writable, V::ok}}, {}, 0},
       {V::fail, nothing_read},
       std::nullopt,
       "storage: s3 FAIL \u2014 " + nothing_read},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp t;
    t.app.config.storage.provider = c.provider;
    t.app.storage.live_verdict = StoreVerdict::refused;  // a word no check here gives
    // The old time of 5 and the clock at 777 show whether the verdict time moved.
    t.app.storage.live_checked_at = 5;
    t.clock->now_ms = 777;
    report_storage_check(t.app, c.report);
    EXPECT_EQ(t.app.storage.live_check, c.check);
    EXPECT_EQ(t.app.storage.live_verdict, c.verdict.value_or(StoreVerdict::refused));
    EXPECT_EQ(t.app.storage.live_checked_at, c.verdict ? 777u : 5u);
    EXPECT_EQ(t.log_text(), c.log + "\n");
  }
}

TEST(StoreEnv, TheSavedEnvironmentPointedAtThePickedBucket) {
  TestApp t;
  // The saved store is a folder; the card below is a bucket picked as the next store.
  testing::set_folder_store(t);
  t.app.config.cap = {5, false};
  t.store(credentials::s3_access_next, "next-access");
  t.store(credentials::s3_secret_next, "next-secret");
  // The padded endpoint and bucket come out trimmed in the environment.
  const Storage card{Provider::b2, " https://s3.b2.example ", " next ", "", "", true, ""};
  auto env = store_env(t.app.config, t.app.paths, *t.app.credentials, card, {});
  ASSERT_TRUE(env) << env.error();
  // An absent variable reads as "(unset)".
  const auto value = [&](const char* name) {
    const platform::EnvValue* v = env->find(name);
    return v ? std::string(v->text()) : std::string("(unset)");
  };
  EXPECT_EQ(value("STORAGE_BACKEND"), "s3");
  // The folder and the empty key prefix are left out, the pricing name follows the b2 provider,
  // and the budget is the saved cap's 5 bytes.
  EXPECT_EQ(value("STORAGE_DIR"), "(unset)");
  EXPECT_EQ(value("MEDIA_DELIVERY"), "redirect");
  EXPECT_EQ(value("S3_ENDPOINT"), "https://s3.b2.example");
  EXPECT_EQ(value("S3_BUCKET"), "next");
  EXPECT_EQ(value("S3_FORCE_PATH_STYLE"), "true");
  EXPECT_EQ(value("S3_KEY_PREFIX"), "(unset)");
  EXPECT_EQ(value("STORAGE_PRICING"), "b2");
  EXPECT_EQ(value("STORAGE_BUDGET_BYTES"), "5");
  EXPECT_EQ(value("S3_ACCESS_KEY"), "next-access");
  // Only the secret's kind is checked, not its text.
  EXPECT_EQ(env->find("S3_SECRET_KEY")->kind(), platform::EnvValue::Kind::Secret);

  Storage other = card;
  other.provider = Provider::other;
  // A provider of "other" gets no pricing variable.
  EXPECT_FALSE(
      store_env(t.app.config, t.app.paths, *t.app.credentials, other, {})->find("STORAGE_PRICING"));

  (void)t.app.credentials->remove(credentials::s3_secret_next);
  // Removing the next-slot secret makes the build fail, naming the missing entry.
  EXPECT_EQ(store_env(t.app.config, t.app.paths, *t.app.credentials, card, {}).error(),
            "nothing is stored under Tessari/s3-secret-next");
  // A bucket card still needs the saved folder to be set.
  t.app.config.storage.dir = " ";
  EXPECT_EQ(store_env(t.app.config, t.app.paths, *t.app.credentials, card, {}).error(),
            "the folder is not set yet");
}

// check_live_store over an App behind its lock, with a scripted doctor run.
struct LiveCheckHarness {
  TestApp t;
  // The clock pointer is copied before `t.app` moves into `shared`, so the test can still move
  // time forward.
  platform::FakeSystemClock* clock = t.clock;
  std::unique_ptr<SharedApp> shared;
  // Counts doctor runs, so a test can show a run never started.
  int runs = 0;

  // A false argument skips `make_running`, so no store is set up.
  explicit LiveCheckHarness(bool folder_store = true) {
    if (folder_store) testing::make_running(t);
    shared = std::make_unique<SharedApp>(std::move(t.app));
  }
  // The state answer of the test: the live check's verdict, made under the lock.
  static std::string answer(App& app) {
    return app.storage.live_check
               ? std::string(admin::verdict_word(app.storage.live_check->verdict))
               : "(none)";
  }
  // Every call hands the harness's `answer` to `check_live_store` as the step taken under the lock
  // afterwards.
  Result<std::string> check(const DoctorRun& doctor) {
    return check_live_store(*shared, doctor, answer);
  }
};

TEST(CheckLiveStore, RunsTheCheckWithoutTheLockAfterARestartRequest) {
  LiveCheckHarness h;
  h.clock->now_ms = 4000;
  std::string program;
  std::string backend;
  auto answer = h.check([&](const AdminCommand& server) -> Result<DoctorReport> {
    ++h.runs;
    program = server.program.filename().string();
    backend = std::string(server.env.find("STORAGE_BACKEND")->text());
    // Another thread can take the lock while the server runs.
    auto other = std::async(std::launch::async, [&] {
      auto app = h.shared->lock();
      EXPECT_EQ(app->supervision.after_stop, AfterStop::restart);
    });
    EXPECT_EQ(other.wait_for(testing::patient(std::chrono::seconds(10))),
              std::future_status::ready);
    // The clock moves during the run; a checked time of 4250 shows the report was recorded after
    // the run ended.
    h.clock->now_ms = 4250;
    return DoctorReport{{{"store", writable, V::ok}}, {}, 0};
  });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "ok");
  EXPECT_EQ(h.runs, 1);
  // The doctor gets the server program and an environment whose backend is fs for this folder
  // store.
  EXPECT_EQ(program, "tessari-server.exe");
  EXPECT_EQ(backend, "fs");
  auto app = h.shared->lock();
  EXPECT_EQ(app->storage.live_verdict, StoreVerdict::writable);
  EXPECT_EQ(app->storage.live_checked_at, 4250u);
  EXPECT_EQ(app->pass.verdict, PassVerdict::none);
  const std::string log = testing::read_file(app->paths.logs / "tessari-app.log");
  // "checking" is logged before the result line.
  EXPECT_NE(log.find("storage: checking\nstorage: fs writable\n"), std::string::npos) << log;
}

TEST(CheckLiveStore, AStoreNotSetUpRunsNothing) {
  LiveCheckHarness h(false);
  auto answer = h.check([&](const AdminCommand&) -> Result<DoctorReport> {
    ++h.runs;
    return DoctorReport{};
  });
  ASSERT_FALSE(answer);
  // With no store set up, nothing runs, no restart is asked, and nothing is logged.
  EXPECT_EQ(answer.error(), "the bucket is not set yet");
  EXPECT_EQ(h.runs, 0);
  auto app = h.shared->lock();
  EXPECT_EQ(app->supervision.after_stop, AfterStop::stay_down);
  EXPECT_EQ(app->supervision.stop, StopPhase::none);
  EXPECT_EQ(testing::read_file(app->paths.logs / "tessari-app.log"), "");
}

TEST(CheckLiveStore, ARunThatCannotStartOrThrowsLeavesTheLastCheck) {
  LiveCheckHarness h;
  {
    auto app = h.shared->lock();
    app->storage.live_check = LiveCheck{V::ok, "before"};
    // An update is installing, so the check must not ask for a restart.
    testing::set_update_flags(app->update, false, false, true, true);
  }
  auto failed = h.check([](const AdminCommand&) -> Result<DoctorReport> {
    // A run that fails to start and a run that throws both come back as "could not run the check:"
    // followed by the message.
    return err(std::string("No such file or directory (os error 2)"));
  });
  EXPECT_EQ(failed.error(), "could not run the check: No such file or directory (os error 2)");
  auto thrown = h.check(
      [](const AdminCommand&) -> Result<DoctorReport> { throw std::runtime_error("boom"); });
  EXPECT_EQ(thrown.error(), "could not run the check: boom");
  auto app = h.shared->lock();
  // Neither failure replaces the last live check.
  EXPECT_EQ(app->storage.live_check, (LiveCheck{V::ok, "before"}));
  // An update was being installed: no restart was asked for.
  EXPECT_EQ(app->supervision.after_stop, AfterStop::stay_down);
}

}  // namespace
}  // namespace tessari
