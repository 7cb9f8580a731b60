// The admin client against the stand-in server: real hidden runs of tessari-server.exe from a
// private copy of the stand-ins, scripted through its control file and checked by its records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts/account_refresh.hpp"
#include "core/server/account_listing.hpp"
#include "core/server/admin_client.hpp"
#include "core/server/admin_words.hpp"
#include "core/server/doctor_report.hpp"
#include "core/server/server_stats.hpp"
#include "core/server/store_summary.hpp"
#include "core/state/app_ops.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/standin_server_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tessari::admin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;

// A private copy of the stand-in server with its own control and record files.
class AdminRuns : public ::testing::Test {
 protected:
  // The members temp_ and dir_ are initialised before this body runs, so the copy lands in the
  // fresh temporary folder. Every run of the fixture reads its script from files beside that copy
  // in dir_ and writes its records there too, which keeps one test from seeing another's runs.
  AdminRuns() { fs::copy_file(fs::path(TESSARI_STANDINS_DIR) / "tessari-server.exe", server()); }

  // The AccountRefresh tests delete this file after the App was pointed at dir_, so the program is
  // gone when the refresh starts it.
  fs::path server() const { return dir_ / "tessari-server.exe"; }
  // Runs of the copy, and of a program that is not there.
  AdminCommand command(platform::EnvMap env = {}) const { return {server(), std::move(env), {}}; }
  // Nothing ever creates this name in dir_, so starting it fails; the tests expect an AdminError
  // of Kind::Io rather than an exit status.
  AdminCommand missing_command(platform::EnvMap env = {}) const {
    return {dir_ / "no-such-server.exe", std::move(env), {}};
  }
  // Keys are the admin subcommand words (users, stats, jobs, doctor). Runs after a call follow the
  // latest script, which ReadsTheStatistics relies on when it scripts stats three times.
  void control(const json& admin) const { testing::write_server_admin_control(dir_, admin); }
  // One JSON object per run, in run order: its args, the names of its environment variables and,
  // when input was given, stdin_bytes.
  std::vector<json> records() const { return testing::server_runs(dir_); }
  // The raw record lines, searched for secret values that must not have been written in any form.
  std::string record_text() const { return read_file(dir_ / "tessari-server.record.jsonl"); }

  // temp_ must stay declared before dir_, since dir_ is initialised from temp_.path().
  testing::TempDir temp_{"tessari-admin-test"};
  fs::path dir_ = temp_.path();
};

// Traced: stdout lines "", "  first answer  ", "second" give the first non-blank line, trimmed. A
// failing exit gives the first non-blank stderr line, trimmed, together with the exit code. Stderr
// holding only blanks falls back to a generic text that carries the code.
TEST_F(AdminRuns, TheOutcomeRuleOverRealRuns) {
  const platform::EnvMap env;
  control({{"users", {{"stdout_lines", json::array({"", "  first answer  ", "second"})}}},
           {"stats", {{"exit_code", 3}, {"stderr_lines", json::array({"", "  user exists  "})}}},
           {"jobs", {{"exit_code", 2}, {"stderr_lines", json::array({" ", ""})}}}});
  EXPECT_EQ(run_admin(command(env), {"admin", "users"}).value(), "first answer");

  const auto failed = run_admin(command(env), {"admin", "stats", "--no-storage"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), AdminError::failed("user exists", 3));

  const auto blank = run_admin(command(env), {"admin", "jobs"});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().text(), "the command failed (exit 2)");

  // A program that cannot start is told apart from a failing one by Kind::Io, and its text carries
  // the system's error number in the "(os error N)" form.
  const auto missing = run_admin(missing_command(env), {"admin", "users"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, AdminError::Kind::Io);
  EXPECT_NE(missing.error().text().find("(os error 2)"), std::string::npos)
      << missing.error().text();
}

TEST_F(AdminRuns, ListsTheAccountsWithTheGivenEnvironment) {
  control(
      {{"users",
        {{"accounts",
          json::array(
              {{{"name", "owner"}, {"discord", "123456789012345678"}, {"clips", 4}, {"tokens", 2}},
               {{"name", "guest"}, {"collections", 1}}})}}}});
  platform::EnvMap env;
  // One plain and one secret variable: both names must reach the run, but the secret's value must
  // not reach the record, as the last check shows.
  env.insert_plain("STORAGE_BACKEND", "fs");
  env.insert_secret("S3_SECRET_KEY", SecretString("never-in-a-record"));
  // Absent counts come back as 0 and an absent discord id as nullopt, as guest shows; the expected
  // rows give clips, collections and tokens after the name and discord id.
  const auto rows = admin_listing(command(env));
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  const std::vector<AccountRow> expected{{"owner", "123456789012345678", 4, 0, 2},
                                         {"guest", std::nullopt, 0, 1, 0}};
  EXPECT_EQ(*rows, expected);

  const auto runs = records();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["args"], json::array({"admin", "users"}));
  const auto names = runs[0]["env"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(names.begin(), names.end(), "STORAGE_BACKEND"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "S3_SECRET_KEY"), names.end());
  // A listing sends no standard input at all, so its record has no stdin_bytes key, unlike a run
  // with a password.
  EXPECT_FALSE(runs[0].contains("stdin_bytes"));
  EXPECT_EQ(record_text().find("never-in-a-record"), std::string::npos);
}

// Unlike the generic fallback, a failure with a stderr line is reported as that line alone, with
// no exit code in the text.
TEST_F(AdminRuns, AListingThatFailsGivesTheServersLine) {
  control({{"users", {{"exit_code", 4}, {"stderr_lines", json::array({"database is locked"})}}}});
  const auto rows = admin_listing(command());
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().text(), "database is locked");
}

// The password holds a space and a line end, yet the args stop at the account name. The record
// shows the password only as a byte count equal to its size.
TEST_F(AdminRuns, APasswordReachesTheServerOnStandardInputOnly) {
  const SecretString password("correct horse\n battery");
  const auto answer = run_admin(command(), {"admin", "users", "create", "bob"}, &password);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(*answer, "account bob created");
  const auto runs = records();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["args"], json::array({"admin", "users", "create", "bob"}));
  EXPECT_EQ(runs[0]["stdin_bytes"], password.size());
  EXPECT_EQ(record_text().find("horse"), std::string::npos);

  // An empty password is sent as an empty input; the server decides.
  const SecretString nothing;
  // stdin_bytes of 0, rather than an absent key, shows that an empty input was still sent.
  const auto refused = run_admin(command(), {"admin", "users", "create", "amy"}, &nothing);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "password too short: at least 8 characters");
  EXPECT_EQ(records().back()["stdin_bytes"], 0);
}

// The used and budget values lie past the 32-bit range, so the byte counts must come through
// without narrowing; the run carries --no-storage.
TEST_F(AdminRuns, ReadsTheStatistics) {
  control({{"stats", {{"clips", 12}, {"used", 3000000000ULL}, {"budget", 5000000000ULL}}}});
  EXPECT_EQ(admin_stats(command()), (ServerStats{12, 3000000000ULL, 5000000000ULL}));
  EXPECT_EQ(records().back()["args"], json::array({"admin", "stats", "--no-storage"}));

  // A failing exit, output not in the statistics shape and a program that cannot start all come
  // back as nullopt, so callers cannot tell them apart.
  control({{"stats", {{"clips", 12}, {"exit_code", 1}}}});
  EXPECT_EQ(admin_stats(command()), std::nullopt);
  control({{"stats", {{"stdout_lines", json::array({"clips: 3"})}}}});
  EXPECT_EQ(admin_stats(command()), std::nullopt);
  EXPECT_EQ(admin_stats(missing_command()), std::nullopt);
}

// The server's probe must leave the chosen folder as it found it, which is_empty checks after a
// passing probe.
TEST_F(AdminRuns, ChecksAFolderStoreWithTheStandInsProbe) {
  const fs::path clips = dir_ / "clips";
  fs::create_directories(clips);
  platform::EnvMap env;
  env.insert_plain("STORAGE_BACKEND", "fs");
  env.insert_plain("STORAGE_DIR", clips.string());
  // other_lines keeps printed lines that are not checks; here only the server's opening line.
  auto report = admin_doctor(command(env));
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->exit_code, 0);
  EXPECT_EQ(store_summary(Provider::local, report->checks), StoreVerdict::writable);
  EXPECT_EQ(report->other_lines,
            std::vector<std::string>{"tessari-server stand-in: checking the set-up"});
  EXPECT_TRUE(fs::is_empty(clips));

  // Inserting STORAGE_DIR again must replace the first value, since this run has to see a folder
  // that does not exist and report not_writable.
  env.insert_plain("STORAGE_DIR", (dir_ / "not-there").string());
  report = admin_doctor(command(env));
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(store_summary(Provider::local, report->checks), StoreVerdict::not_writable);
}

// A failing exit still yields an ok report: the exit code is kept in it rather than turned into an
// error.
TEST_F(AdminRuns, KeepsScriptedChecksStandardErrorAndTheExitCode) {
  control({{"doctor",
            {{"checks", json::array({{{"name", "bucket"}, {"verdict", "ok"}, {"detail", ""}},
                                     {{"name", "bucket"},
                                      {"verdict", "FAIL"},
                                      {"detail", "s3: denied: access key refused"}},
                                     {{"name", "Bucket"}, {"verdict", "ok"}}})},
             {"stderr_lines", json::array({"store ok from stderr", "", "the server gave up  "})},
             {"exit_code", 1}}}});
  const auto report = admin_doctor(command());
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->exit_code, 1);
  // Both checks named "bucket" are kept in order. The "Bucket" line is not a check and lands in
  // other_lines as printed. Stderr lines follow stdout's, with blank ones dropped and trailing
  // spaces trimmed.
  ASSERT_EQ(report->checks.size(), 2u);
  EXPECT_EQ(report->checks[1].detail, "s3: denied: access key refused");
  // With the r2 provider, a failing bucket check whose detail says denied gives
  // StoreVerdict::denied.
  EXPECT_EQ(store_summary(Provider::r2, report->checks), StoreVerdict::denied);
  EXPECT_EQ(report->other_lines,
            (std::vector<std::string>{"tessari-server stand-in: checking the set-up", "Bucket   ok",
                                      "store ok from stderr", "the server gave up"}));

  // Unlike admin_stats, admin_doctor turns a program that cannot start into an error.
  EXPECT_FALSE(admin_doctor(missing_command()).ok());
}

// run_admin_output hands back the raw stdout, so the totals line is found by hand: exactly one
// line starting with "totals:", read word by word with word_value.
TEST_F(AdminRuns, TheJobListingCarriesATotalsLine) {
  control({{"jobs", {{"queued", 2}, {"running", 1}}}});
  const auto out = run_admin_output(command(), {"admin", "jobs"});
  ASSERT_TRUE(out.ok()) << out.error().text();
  std::vector<std::string_view> totals;
  for (const auto line : split_lines(out->stdout)) {
    if (line.starts_with("totals:")) totals.push_back(line);
  }
  ASSERT_EQ(totals.size(), 1u) << out->stdout;
  EXPECT_EQ(word_value(totals[0], "queued="), "2");
  EXPECT_EQ(word_value(totals[0], "running="), "1");
}

// The account refresh over an App whose install folder holds the stand-in.
class AccountRefresh : public AdminRuns {
 protected:
  // app_dir points at dir_ so that admin_command finds the copied server there; the local store
  // sets the environment the run gets, as the STORAGE_DIR check shows.
  AccountRefresh() {
    t_.app.paths.app_dir = dir_;
    t_.app.config.storage.provider = Provider::local;
    t_.app.config.storage.dir = (dir_ / "clips").string();
    t_.app.config.drop_watch = true;
    // The log and config paths are read before t_.app is moved into shared_, after which t_.app is
    // not used again.
    log_ = t_.app.paths.logs / "tessari-app.log";
    config_ = t_.app.paths.config_file;
    shared_ = std::make_unique<SharedApp>(std::move(t_.app));
  }

  // Runs the refresh on a thread of its own, as the supervisor does; its answer.
  bool refresh() {
    auto program = admin_command(*shared_);
    EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.error());
    // The refresh answers through the promise. Joining the thread first means done.get() returns
    // at once with the value already set.
    std::promise<bool> answer;
    auto done = answer.get_future();
    std::thread thread(accounts::refresh_own_accounts, std::ref(*shared_), std::ref(gui_),
                       std::move(program).value(), std::move(answer));
    thread.join();
    return done.get();
  }

  testing::TestApp t_;
  testing::RecordingGui gui_;
  fs::path log_, config_;
  std::unique_ptr<SharedApp> shared_;
};

// Only owner has a discord id, so owner becomes both the discord owner id and the one linked
// account; names keep the listing's order.
TEST_F(AccountRefresh, StoresTheListingAndMarksAccountsSeen) {
  control({{"users",
            {{"accounts", json::array({{{"name", "owner"}, {"discord", "123456789012345678"}},
                                       {{"name", "guest"}}})}}}});
  EXPECT_TRUE(refresh());
  {
    auto app = shared_->lock();
    EXPECT_EQ(app->accounts.names, (std::vector<std::string>{"owner", "guest"}));
    EXPECT_EQ(app->discord.owner_id, "123456789012345678");
    EXPECT_EQ(app->accounts.linked_accounts, std::vector<std::string>{"owner"});
    EXPECT_TRUE(app->config.accounts_seen);
    EXPECT_EQ(app->config.drop_folder_owner, "owner");
  }
  // accounts_seen and drop_folder_owner must reach the saved config file, not only the state in
  // memory.
  auto saved = load_config(config_);
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved->accounts_seen);
  EXPECT_EQ(saved->drop_folder_owner, "owner");
  // One change event reaches the page for the whole refresh.
  EXPECT_EQ(gui_.events, std::vector<std::string>{"tessari://changed null"});

  // The run had the admin environment of the folder store.
  const auto names = records().back()["env"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(names.begin(), names.end(), "STORAGE_DIR"), names.end());
}

// A failed listing leaves the state as it was and sends no event; the reason goes to the log with
// the server's stderr line.
TEST_F(AccountRefresh, AFailedListingIsLoggedAndAnsweredFalse) {
  control({{"users", {{"exit_code", 4}, {"stderr_lines", json::array({"database is locked"})}}}});
  EXPECT_FALSE(refresh());
  EXPECT_NE(read_file(log_).find("account: the app's own listing failed: database is locked\n"),
            std::string::npos)
      << read_file(log_);
  EXPECT_TRUE(gui_.events.empty());
  auto app = shared_->lock();
  EXPECT_TRUE(app->accounts.names.empty());
  EXPECT_FALSE(app->config.accounts_seen);
}

// admin_command still succeeds without the file, so the failure appears only when the run starts,
// and it is logged like any failed listing.
TEST_F(AccountRefresh, AMissingServerIsAFailedListing) {
  fs::remove(server());
  EXPECT_FALSE(refresh());
  EXPECT_NE(read_file(log_).find("account: the app's own listing failed: "), std::string::npos);
  EXPECT_TRUE(gui_.events.empty());
}

}  // namespace
}  // namespace tessari::admin
