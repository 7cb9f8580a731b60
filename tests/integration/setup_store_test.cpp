// The set-up command and its job against the stand-in provider server over verified TLS, with a
// fake server check and a fake sleeper: the command's refusals, the two ways a made bucket is
// used (the live store, or the picked card when a store is live), the check's retries, the
// keyring failure, what the owner does while the provider answers, a bucket left unused named by
// its name and key id, and no secret anywhere it must not be.
#include "core/storage/setup_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/platform/spawner.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/check_picked.hpp"
#include "core/storage/move_clips.hpp"
#include "core/storage/pick_store.hpp"
#include "core/storage/save_storage.hpp"
#include "core/storage/switch_store.hpp"
#include "support/eventually.hpp"
#include "support/provider_standin.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using nlohmann::json;
using testing::ProviderStandin;
using V = admin::CheckVerdict;
using namespace std::chrono_literals;

// Every secret the stand-in hands out or expects, and the ids of the made keys.
const std::vector<std::string> canaries = {
    "cf-pasted-token-0001",       "cf-minted-token-value-0002",
    "K001pastedkeysecret0003",    "4_0014aa2bb3cc_account_token_0004",
    "K004minted-key-secret-0005", "edf0fac1b48acaff593e97b04bd4d2d6",
    "00f6ecf9c290bccad471fc9c9",
};

// Builds a check report whose only row is "bucket", with the given detail and verdict. The
// scripted doctor hands these out, one per check run.
admin::DoctorReport bucket_report(V verdict, std::string detail = "s3: bucket is writable") {
  return admin::DoctorReport{{{"bucket", std::move(detail), verdict}}, {}, 0};
}
// The two reports most cases use: a writable bucket, and a denial, which the set-up retries.
const admin::DoctorReport writable = bucket_report(V::ok);
const admin::DoctorReport denied = bucket_report(V::fail, "s3: denied: AccessDenied");

// Each test builds one SharedApp from a TestApp whose keyring stays reachable through t_. The
// doctor, sleeper and runner in deps_ record what they are given under mutex_, since while_held
// runs the set-up on a thread of its own.
class SetupStore : public ::testing::Test {
 protected:
  // Runs once for the suite. SIGPIPE is ignored so writes to a connection the server closed fail
  // instead of ending the process. Proxy variables are removed so requests reach the provider
  // server directly.
  static void SetUpTestSuite() {
    std::signal(SIGPIPE, SIG_IGN);
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(v);
    }
  }

  void SetUp() override {
    t_ = std::make_unique<testing::TestApp>();
    // The prefix is set with blanks before the app moves into shared_. Saved settings and cards
    // are expected to hold it trimmed, as "clips/".
    t_->app.config.storage.key_prefix = "  clips/ ";
    // Points every provider request of the set-up at the ProviderStandin server.
    t_->app.storage.provider_hosts = standin_.hosts();
    shared_ = std::make_unique<SharedApp>(std::move(t_->app));
    // Records the S3_BUCKET each check was started with ("" when unset), showing which bucket was
    // checked. With no reports queued it fails to start. Otherwise it takes the front report but
    // never removes the last one, so {denied, writable} answers denied once, then writable for
    // every later run.
    deps_.doctor = [this](const AdminCommand& server) -> Result<admin::DoctorReport> {
      std::lock_guard lock(mutex_);
      const platform::EnvValue* bucket = server.env.find("S3_BUCKET");
      checked_env_.push_back(bucket != nullptr ? std::string(bucket->text()) : "");
      if (reports_.empty()) return err(std::string("the check would not start"));
      admin::DoctorReport next = reports_.front();
      if (reports_.size() > 1) reports_.erase(reports_.begin());
      return next;
    };
    // Records each pause and returns at once, so retries cost no wall time and the pauses can be
    // compared.
    deps_.sleep = [this](std::chrono::milliseconds pause) {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(pause);
    };
    // Answers the migrate dry run. It records the arguments and the MIGRATE_S3_BUCKET target, then
    // returns dry_run_ as the run's output.
    deps_.run = [this](const std::filesystem::path&, const std::vector<std::string>& args,
                       platform::EnvMap env, platform::HiddenRuns*) -> Result<platform::Output> {
      std::lock_guard lock(mutex_);
      dry_runs_.push_back(args);
      const platform::EnvValue* to = env.find("MIGRATE_S3_BUCKET");
      dry_run_buckets_.push_back(to != nullptr ? std::string(to->text()) : "");
      return dry_run_;
    };
  }

  // Makes the settings describe a live B2 store with its keys.
  void live_b2() {
    // Settings and current-slot keys of a live B2 store. With these in place, a set-up treats its
    // new bucket as a card, not as the live store.
    auto app = shared_->lock();
    app->config.storage = Storage{Provider::b2,
                                  "https://s3.us-west-004.backblazeb2.com",
                                  "old-bucket",
                                  "",
                                  "  clips/ ",
                                  false,
                                  ""};
    (void)app->credentials->set(credentials::s3_access, SecretString("old-access"));
    (void)app->credentials->set(credentials::s3_secret, SecretString("old-secret"));
  }

  // Back to a box without a live store, as before the first set-up.
  void forget_store() {
    // Empties the settings and the current-slot keys. The next slot, picked card and move state
    // are left as they are.
    auto app = shared_->lock();
    app->config.storage = Storage{};
    (void)app->credentials->remove(credentials::s3_access);
    (void)app->credentials->remove(credentials::s3_secret);
  }

  // On success the Result holds the state JSON the page receives; otherwise it holds the command's
  // own refusal text. Provider refusals still succeed and show up in the setup state.
  Result<std::string> run(std::string provider, std::string token, std::string key_id = "",
                          std::string key = "") {
    SetupArgs args{std::move(provider), SecretString(token), SecretString(key_id),
                   SecretString(key)};
    return setup_store(*shared_, gui_, args, deps_, build_ui_state_json);
  }
  Result<std::string> run_r2() { return run("r2", "cf-pasted-token-0001"); }
  // The pasted B2 key id and key that the provider server accepts.
  Result<std::string> run_b2() {
    return run("b2", "", "0013c2795248c59ab6782f921", "K001pastedkeysecret0003");
  }

  SetupState setup() { return shared_->lock()->storage.setup; }
  // "(none)" stands for both a failed read and an empty entry, so these checks cannot tell the two
  // apart.
  std::string stored(std::string_view entry) {
    auto app = shared_->lock();
    auto got = app->credentials->get(entry);
    return got && *got ? std::string((**got).expose()) : "(none)";
  }
  std::string log_text() {
    auto app = shared_->lock();
    return testing::read_file(app->paths.logs / "tessari-app.log");
  }
  std::string config_text() {
    auto app = shared_->lock();
    return testing::read_file(app->paths.config_file);
  }
  // `named`: a made key's id that the text may name (a bucket left unused).
  void expect_no_secret(const std::string& where, const std::string& text,
                        const std::string& named = "") {
    // Every canary must be absent from `text` except `named`, the one made key id that a
    // left-unused sentence may show.
    for (const auto& canary : canaries) {
      if (canary == named) continue;
      EXPECT_EQ(text.find(canary), std::string::npos) << canary << " in " << where;
    }
  }
  // Checks the four places a secret could leak: the log, the answer, the saved settings and every
  // request the server recorded.
  void expect_no_secret_anywhere(const std::string& answer) {
    expect_no_secret("the log", log_text());
    expect_no_secret("the state answer", answer);
    expect_no_secret("config.json", config_text());
    for (const auto& r : standin_.server.records())
      expect_no_secret("a record", r.to_json().dump());
  }

  // Runs `setup` on a thread of its own while the provider holds its answer to `held`; once that
  // answer waits, `meanwhile` runs (what the owner does while the provider answers), then the
  // answer is released and the set-up's own answer returned.
  Result<std::string> while_held(const std::string& held,
                                 const std::function<Result<std::string>()>& setup,
                                 const std::function<void()>& meanwhile) {
    // Only the named route is held; every other request is answered as usual.
    standin_.server.set_script(json{{"hold", {{held, true}}}});
    auto running = std::async(std::launch::async, setup);
    // If that request never arrives, meanwhile is skipped but the release still happens, so
    // running.get() cannot wait on a held answer forever.
    const bool waiting = testing::eventually([&] { return standin_.server.held() == 1; });
    EXPECT_TRUE(waiting) << "the provider was never asked for " << held;
    if (waiting) meanwhile();
    standin_.server.release_held();
    return running.get();
  }

  // The bucket the last set-up asked the provider to make.
  std::string made_bucket() {
    // The last create-bucket request of either provider wins; "" when the set-up never got that
    // far.
    std::string name;
    for (const auto& r : standin_.server.records()) {
      if (r.path.ends_with("/r2/buckets")) name = json::parse(r.body).value("name", "");
      if (r.path.ends_with("/b2_create_bucket")) name = json::parse(r.body).value("bucketName", "");
    }
    return name;
  }

  // The live store and the picked card are never of one provider, as picking a card allows.
  void expect_card_of_another_provider() {
    auto app = shared_->lock();
    // Checked only when a card is picked; having no card at all also passes.
    if (app->storage.picked_card) {
      EXPECT_NE(app->storage.picked_card->provider, app->config.storage.provider)
          << "a card of the live provider";
    }
  }

  ProviderStandin standin_;
  std::unique_ptr<testing::TestApp> t_;
  std::unique_ptr<SharedApp> shared_;
  testing::RecordingGui gui_;
  SetupDeps deps_;
  std::mutex mutex_;
  // Starts with one writable report, so a check passes on its first run unless a test queues
  // others.
  std::vector<admin::DoctorReport> reports_{writable};
  std::vector<std::string> checked_env_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::vector<std::vector<std::string>> dry_runs_;
  std::vector<std::string> dry_run_buckets_;
  // A plan of 4 clips; a move readied from this dry run records it as checked_plan_clips.
  platform::Output dry_run_{"migrate: plan clips=4 objects=8 bytes=10000000000\n", "", 0};
};

// Every refusal here happens before any request, so there is no record, no log line, and the setup
// state stays untouched.
TEST_F(SetupStore, TheCommandRefusesAndChangesNothing) {
  // An unknown provider name is quoted as given, blanks included, so " other " yields two spaces
  // before "has". By contrast, " r2 " with blanks is accepted in the next test.
  EXPECT_EQ(run("s3", "x").error(), "s3 has no set up");
  EXPECT_EQ(run("nope", "x").error(), "nope has no set up");
  EXPECT_EQ(run(" other ", "x").error(), " other  has no set up");
  // A token of blanks is "not set", and so is a B2 pair with either half blank.
  EXPECT_EQ(run("r2", " \t\n ").error(), "not set");
  EXPECT_EQ(run("b2", "", " ", "key").error(), "not set");
  EXPECT_EQ(run("b2", "", "id", "").error(), "not set");
  {
    auto app = shared_->lock();
    // A set-up already working refuses another with "not now".
    app->storage.setup.step = SetupStep::making_key;
  }
  EXPECT_EQ(run_r2().error(), "not now");
  {
    auto app = shared_->lock();
    app->storage.setup.step = SetupStep::none;
  }
  // With B2 live, a B2 set-up is refused with "on now".
  live_b2();
  EXPECT_EQ(run_b2().error(), "on now");
  {
    auto app = shared_->lock();
    // A move under way refuses the set-up before the provider is asked.
    app->storage.move.stage = MoveStage::copying;
  }
  EXPECT_EQ(run_r2().error(), "a move is under way");
  EXPECT_TRUE(standin_.server.records().empty());
  EXPECT_EQ(log_text().find("storage: set up"), std::string::npos);
  EXPECT_EQ(setup(), SetupState{});
}

TEST_F(SetupStore, WithoutALiveStoreTheBucketBecomesTheLiveStore) {
  // The provider name is trimmed, so " r2 " sets up R2.
  auto answer = run(" r2 ", "cf-pasted-token-0001");
  ASSERT_TRUE(answer) << answer.error();

  // `deleted` reports that the pasted token was deleted; `said` is empty because nothing was
  // refused.
  const SetupState s = setup();
  EXPECT_EQ(setup_word(s), "ready");
  EXPECT_EQ(s.provider, Provider::r2);
  EXPECT_TRUE(s.deleted);
  EXPECT_FALSE(s.unanswered);
  EXPECT_EQ(s.said, "");

  const json config = json::parse(config_text());
  const json& storage = config["storage"];
  EXPECT_EQ(storage["provider"], "r2");
  EXPECT_EQ(storage["endpoint"],
            "https://0123456789abcdef0123456789abcdef.r2.cloudflarestorage.com");
  // The bucket name is made up by the set-up with a "tessari-" start, so only that start is
  // compared.
  const std::string bucket = storage["bucket"];
  EXPECT_TRUE(bucket.starts_with("tessari-")) << bucket;
  EXPECT_EQ(storage["region"], "");
  // The prefix set with blanks in SetUp is saved trimmed.
  EXPECT_EQ(storage["key_prefix"], "clips/");
  EXPECT_EQ(storage["force_path_style"], false);
  EXPECT_EQ(storage.value("dir", ""), "");
  EXPECT_EQ(stored(credentials::s3_access), "edf0fac1b48acaff593e97b04bd4d2d6");
  EXPECT_EQ(stored(credentials::s3_secret), sha256_hex("cf-minted-token-value-0002"));
  // With no live store, the next slot stays empty.
  EXPECT_EQ(stored(credentials::s3_access_next), "(none)");
  {
    auto app = shared_->lock();
    // The live store changed, so after_stop is set to restart, and the check's verdict is kept as
    // the live check.
    EXPECT_EQ(app->supervision.after_stop, AfterStop::restart);
    ASSERT_TRUE(app->storage.live_check);
    EXPECT_EQ(app->storage.live_check->verdict, admin::CheckVerdict::ok);
  }
  // One check, on the new bucket, and no pauses, because the first report was writable.
  EXPECT_EQ(checked_env_, (std::vector<std::string>{bucket}));
  EXPECT_TRUE(sleeps_.empty());

  const std::string log = log_text();
  for (const std::string& line : std::vector<std::string>{
           "storage: set up: Cloudflare R2: making the bucket",
           "storage: set up: the bucket " + bucket + " was made",
           "storage: set up: Cloudflare R2: making a key",
           "storage: set up: a key for that bucket alone was made",
           "storage: set up: the pasted token was deleted",
           "storage: set up: Cloudflare R2: " + bucket + " and its key made; checking"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  const json state = json::parse(*answer);
  // The page's setup object: ready, not working, no failure, the pasted token deleted, nothing
  // left unused.
  EXPECT_EQ(state["storage"]["setup"], json({{"provider", "r2"},
                                             {"state", "ready"},
                                             {"working", false},
                                             {"ready", true},
                                             {"failure", ""},
                                             {"said", ""},
                                             {"deleted", true},
                                             {"unanswered", false},
                                             {"left", ""}}));
  EXPECT_GE(gui_.events.size(), 4u);  // each phase, checking, the end
  expect_no_secret_anywhere(*answer);
}

// With B2 live, the new R2 bucket becomes the picked card. Settings and the current slot stay as
// they were, the new keys go to the next slot, and the card is checked and then dry-run. The
// plan's clips=4 makes the move ready.
TEST_F(SetupStore, WithALiveStoreTheBucketBecomesThePickedCardAndAMoveIsPlanned) {
  live_b2();
  const std::string config_before = config_text();
  auto answer = run_r2();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(setup_word(setup()), "ready");
  ASSERT_EQ(dry_runs_.size(), 1u);
  // The settings file is unchanged byte for byte.
  EXPECT_EQ(config_text(), config_before);
  EXPECT_EQ(stored(credentials::s3_access), "old-access");
  EXPECT_EQ(stored(credentials::s3_access_next), "edf0fac1b48acaff593e97b04bd4d2d6");
  EXPECT_EQ(stored(credentials::s3_secret_next), sha256_hex("cf-minted-token-value-0002"));
  {
    auto app = shared_->lock();
    ASSERT_TRUE(app->storage.picked_card);
    EXPECT_EQ(app->storage.picked_card->provider, Provider::r2);
    EXPECT_EQ(app->storage.picked_card->key_prefix, "clips/");
    EXPECT_EQ(app->storage.picked_check, StoreVerdict::writable);
    // The live store did not change, so after_stop is not set to restart.
    EXPECT_NE(app->supervision.after_stop, AfterStop::restart);
    EXPECT_EQ(checked_env_, (std::vector<std::string>{app->storage.picked_card->bucket}));
    EXPECT_EQ(dry_run_buckets_, (std::vector<std::string>{app->storage.picked_card->bucket}));
    EXPECT_EQ(app->storage.move.stage, MoveStage::ready);
    EXPECT_EQ(app->storage.move.checked_plan_clips, 4u);
  }
  // The migrate run for the plan is a dry run.
  EXPECT_NE(std::find(dry_runs_[0].begin(), dry_runs_[0].end(), "--dry-run"), dry_runs_[0].end());
  EXPECT_NE(log_text().find("storage: Cloudflare R2 is writable"), std::string::npos);
  expect_no_secret_anywhere(*answer);

  // A dry run that plans nothing leaves the card and says unavailable.
  dry_run_ = platform::Output{"", "", 0};
  // A second set-up replaces the card. The dry run now plans nothing, so the set-up ends
  // "unavailable" but keeps the card, marked refused with the plan sentence.
  ASSERT_TRUE(run_r2());
  EXPECT_EQ(setup_word(setup()), "unavailable");
  EXPECT_NE(log_text().find("storage: set up: the plan came back empty"), std::string::npos);
  EXPECT_TRUE(shared_->lock()->storage.picked_card.has_value());
  // The card keeps saying so, and offers no step without a plan.
  EXPECT_EQ(shared_->lock()->storage.picked_check, StoreVerdict::refused);
  EXPECT_EQ(shared_->lock()->storage.folder_check.said,
            "the plan came back empty; the log has the whole run");
}

// A denial is retried with a 3 s pause, up to four check runs. Four denials give three pauses and
// end "denied", never reaching the writable report. Two denials and then writable give two pauses
// and "ready". A missing bucket, or a report with no bucket row, is not retried.
TEST_F(SetupStore, TheCheckIsRetriedOnDeniedOnlyUpToFourRuns) {
  const struct {
    const char* what;
    std::vector<admin::DoctorReport> reports;
    std::size_t sleeps;
    std::string state;
  } cases[] = {
      {"denied four times", {denied, denied, denied, denied, writable}, 3, "denied"},
      {"denied twice, then writable", {denied, denied, writable}, 2, "ready"},
      {"bucket missing is not retried",
       {bucket_report(V::fail, "s3: bucket missing: NoSuchBucket"), writable},
       0,
       "bucket missing"},
      {"no bucket line", {admin::DoctorReport{{}, {"nothing"}, 1}}, 0, "unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The doctor's queue is reset for each case.
    reports_ = c.reports;
    sleeps_.clear();
    checked_env_.clear();
    // Forgetting the store means each case sets up with no live store, so its bucket is checked as
    // the live store.
    forget_store();
    ASSERT_TRUE(run_r2());
    EXPECT_EQ(setup_word(setup()), c.state);
    EXPECT_EQ(sleeps_, std::vector<std::chrono::milliseconds>(c.sleeps, 3s));
    // Each pause comes before one more check, so the number of runs is the number of pauses plus
    // one.
    EXPECT_EQ(checked_env_.size(), c.sleeps + 1);
  }
  // A check that cannot run: the failure path.
  reports_.clear();
  // With no reports queued, the doctor returns an error, which the set-up logs before ending
  // "unavailable".
  forget_store();
  ASSERT_TRUE(run_r2());
  EXPECT_EQ(setup_word(setup()), "unavailable");
  EXPECT_NE(log_text().find("storage: set up: could not run the check: the check would not start"),
            std::string::npos);
}

// A refusal keeps the provider's sentence in `said`. Silence leaves `said` empty and names the
// provider only in the log. In both, no key is stored, no settings file is written and no check
// runs.
TEST_F(SetupStore, ProviderRefusalsAndSilenceStoreNothing) {
  // No accounts, so Cloudflare is refused at the first request.
  standin_.server.set_script(json{{"cloudflare", {{"accounts", json::array()}}}});
  ASSERT_TRUE(run_r2());
  SetupState s = setup();
  EXPECT_EQ(setup_word(s), "refused");
  EXPECT_EQ(s.said, "Cloudflare has no account for this token");
  EXPECT_FALSE(s.deleted);
  EXPECT_NE(log_text().find("storage: set up: Cloudflare R2 refused: Cloudflare has no account "
                            "for this token"),
            std::string::npos);

  // The connection closes on authorize, so Backblaze never answers.
  standin_.server.set_script(
      json{{"routes", {{"/b2api/v3/b2_authorize_account", {{"close", true}}}}}});
  ASSERT_TRUE(run_b2());
  s = setup();
  EXPECT_EQ(setup_word(s), "unreachable");
  EXPECT_EQ(s.said, "");
  EXPECT_EQ(s.provider, Provider::b2);
  EXPECT_NE(log_text().find("storage: set up: Backblaze B2 did not answer: "), std::string::npos);

  EXPECT_EQ(stored(credentials::s3_access), "(none)");
  EXPECT_EQ(stored(credentials::s3_secret), "(none)");
  EXPECT_FALSE(std::filesystem::exists(shared_->lock()->paths.config_file));
  EXPECT_TRUE(checked_env_.empty());
  expect_no_secret("the log", log_text());
}

// For the three answers that carry a secret, an unreadable answer is described only by a fixed
// sentence with its status, and a refusal only by its "message" member. The body itself is never
// quoted, so the canary shows up nowhere.
TEST_F(SetupStore, AnAnswerThatMayCarryASecretIsNeverQuoted) {
  const std::string canary = "CANARYSECRET0042";
  struct Step {
    bool b2;
    std::string route;
    std::string member;      // the member that carries the secret
    std::string unreadable;  // the sentence, before its status
  };
  const Step steps[] = {
      {false, "POST /client/v4/user/tokens", R"("result":{"id":"t1","value":")" + canary + R"("})",
       "Cloudflare's answer to making the key could not be read (status "},
      {true, "/b2api/v3/b2_authorize_account", R"("authorizationToken":")" + canary + R"(")",
       "Backblaze's answer to b2_authorize_account could not be read (status "},
      {true, "/b2api/v3/b2_create_key", R"("applicationKey":")" + canary + R"(")",
       "Backblaze's answer to b2_create_key could not be read (status "},
  };
  for (const auto& step : steps) {
    // The member wrapped into an object, as a well-formed answer would send it.
    const std::string whole = "{" + step.member + "}";
    // The cut-off body ends right after the canary, leaving both the string and the object
    // unclosed. The error-status body is the bare member, which is not valid JSON either.
    const struct {
      const char* what;
      int status;
      std::string body;
      std::string said;
    } answers[] = {
        {"a key given twice", 200, "{" + step.member + "," + step.member + "}",
         step.unreadable + "200)"},
        {"cut off", 200, whole.substr(0, whole.find(canary) + canary.size()),
         step.unreadable + "200)"},
        {"not JSON", 200, "made " + canary, step.unreadable + "200)"},
        {"an error status", 502, step.member, step.unreadable + "502)"},
        {"a refusal with a message", 403, R"({"message":"denied",)" + step.member + "}", "denied"},
    };
    for (const auto& a : answers) {
      SCOPED_TRACE(step.route + ", " + a.what);
      standin_.server.set_script(
          json{{"routes", {{step.route, {{"status", a.status}, {"body", a.body}}}}}});
      // The log's size before the run, so only this run's lines are searched.
      const std::size_t log_before = log_text().size();
      auto answer = step.b2 ? run_b2() : run_r2();
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(setup_word(setup()), "refused");
      EXPECT_EQ(setup().said, a.said);
      const std::string log = log_text().substr(log_before);
      // The log line ends right after the sentence, so nothing of the body follows it.
      EXPECT_NE(log.find(" refused: " + a.said + "\n"), std::string::npos) << log;
      EXPECT_EQ(log.find(canary), std::string::npos) << log;
      EXPECT_EQ(answer->find(canary), std::string::npos) << *answer;
      expect_no_secret("the state answer", *answer);
    }
  }
}

TEST_F(SetupStore, TextsFromAProviderReachTheLogAsOneLine) {
  // An API address with a line feed: the log must not gain a line of the provider's making.
  standin_.server.set_script(
      json{{"backblaze", {{"api_url", "http://api.example/\nstorage: set up: forged"}}}});
  ASSERT_TRUE(run_b2());
  EXPECT_EQ(setup_word(setup()), "unreachable");
  const std::string log = log_text();
  EXPECT_NE(log.find("storage: set up: Backblaze B2 did not answer: b2_authorize_account named "
                     "http://api.example/ storage: set up: forged and "
                     "https://s3.us-west-004.backblazeb2.com\n"),
            std::string::npos)
      << log;
  // No log line may begin with text the provider supplied.
  EXPECT_EQ(log.find("\nstorage: set up: forged"), std::string::npos) << log;
}

// The pasted key lacks deleteKeys, yet the set-up is still ready and stores the made key.
// `unanswered` is set for the pasted key left in place.
TEST_F(SetupStore, B2WithoutDeleteKeysIsReadyAndUnanswered) {
  standin_.server.set_script(
      json{{"backblaze", {{"capabilities", json::array({"writeBuckets", "writeKeys"})}}}});
  auto answer = run_b2();
  ASSERT_TRUE(answer);
  const SetupState s = setup();
  EXPECT_EQ(setup_word(s), "ready");
  EXPECT_TRUE(s.unanswered);
  EXPECT_FALSE(s.deleted);
  EXPECT_EQ(s.said, "");
  EXPECT_EQ(stored(credentials::s3_access), "00f6ecf9c290bccad471fc9c9");
  EXPECT_EQ(stored(credentials::s3_secret), "K004minted-key-secret-0005");
  EXPECT_EQ(json::parse(config_text())["storage"]["endpoint"],
            "https://s3.us-west-004.backblazeb2.com");
  expect_no_secret_anywhere(*answer);
}

// Keyring failures while writing the made pair. Access is written first, then secret. If the
// secret is refused, the earlier pair is written back; if that fails too, both entries are
// removed. The failure sentence ends by saying what the slot holds after whichever step failed.
TEST_F(SetupStore, AKeyringThatRefusesLeavesTheSlotWholeOrSaysWhatItHolds) {
  const std::string made_access = "edf0fac1b48acaff593e97b04bd4d2d6";
  const std::string made_secret = sha256_hex("cf-minted-token-value-0002");
  // The keyring's refusal text, which starts the failure part of each sentence.
  const std::string refused =
      credentials::refused(credentials::keyring_no_access("locked").text()).text();
  struct Case {
    const char* what;
    bool live;                          // a live store: the next slot is written
    bool earlier;                       // the slot held a pair before
    std::vector<std::string> refusals;  // "{operation} {entry}", or with " {n}": its n-th call
    std::string access;                 // the slot afterwards
    std::string secret;
    // The failure's log line after the keyring's text; none: the set-up ends ready.
    std::optional<std::string> said;
  };
  // For example, "write s3-secret" with "write s3-access 2" refuses the new secret and then the
  // put-back, the second write of that entry. Both entries are then removed, and the sentence ends
  // "s3-access and s3-secret were emptied". If the removals are refused as well, the slot keeps
  // the new access key beside the earlier secret.
  const Case cases[] = {
      {"the secret key refused: the earlier pair stays",
       false,
       true,
       {"write s3-secret"},
       "earlier-access",
       "earlier-secret",
       ""},
      {"the secret key refused with nothing before: the slot stays empty",
       false,
       false,
       {"write s3-secret"},
       "(none)",
       "(none)",
       ""},
      {"the put-back refused too: the slot is emptied",
       false,
       true,
       {"write s3-secret", "write s3-access 2"},
       "(none)",
       "(none)",
       "; s3-access and s3-secret were emptied"},
      {"the keyring keeps refusing: the text says what the slot holds",
       false,
       true,
       {"write s3-secret", "write s3-access 2", "remove s3-access", "remove s3-secret"},
       made_access,
       "earlier-secret",
       "; s3-access holds the new access key beside the earlier value of s3-secret"},
      {"only the access key can be removed",
       false,
       true,
       {"write s3-secret", "write s3-access 2", "remove s3-secret"},
       "(none)",
       "earlier-secret",
       "; s3-access was emptied and s3-secret keeps its earlier value"},
      {"an unreadable earlier access key and a refused secret key: the slot is emptied",
       false,
       true,
       {"read s3-access 1", "write s3-secret"},
       "(none)",
       "(none)",
       "; s3-access and s3-secret were emptied"},
      {"the next slot of a live store, the put-back refused",
       true,
       true,
       {"write s3-secret-next", "write s3-access-next 2"},
       "(none)",
       "(none)",
       "; s3-access-next and s3-secret-next were emptied"},
      {"an unreadable earlier access key does not stop the writing",
       false,
       true,
       {"read s3-access 1"},
       made_access,
       made_secret,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forget_store();
    if (c.live) live_b2();
    // A live store sends the pair to the next slot, so the -next entries are the ones checked and
    // refused.
    const std::string access_entry(c.live ? credentials::s3_access_next : credentials::s3_access);
    const std::string secret_entry(c.live ? credentials::s3_secret_next : credentials::s3_secret);
    // Counts each call string for this case, so a numbered refusal matches only that one call.
    std::map<std::string, int> calls;
    {
      auto app = shared_->lock();
      (void)app->credentials->remove(credentials::s3_access_next);
      (void)app->credentials->remove(credentials::s3_secret_next);
      if (c.earlier) {
        (void)app->credentials->set(access_entry, SecretString("earlier-access"));
        (void)app->credentials->set(secret_entry, SecretString("earlier-secret"));
      }
      // A picked R2 card keeps the next slot as it is when the R2 set-up starts.
      app->storage.picked_card.reset();
      if (c.live) app->storage.picked_card = Storage{};  // an R2 card
      t_->keyring->fail_when =
          [&](std::string_view operation,
              const std::string& target) -> std::optional<credentials::KeyringError> {
        // The entry is the target up to ".Tessari": "s3-secret.Tessari" gives "s3-secret". A
        // target without that part stays whole.
        const std::string call =
            std::string(operation) + " " + target.substr(0, target.find(".Tessari"));
        const int n = ++calls[call];
        for (const auto& refusal : c.refusals) {
          // A refusal without a number matches every such call; "write s3-access 2" matches only
          // the second write of that entry.
          if (refusal == call || refusal == call + " " + std::to_string(n)) {
            return credentials::keyring_no_access("locked");
          }
        }
        return std::nullopt;
      };
    }
    const std::size_t log_before = log_text().size();
    ASSERT_TRUE(run_r2());
    // Cleared before the slot is read, so the checks' own reads are never refused.
    t_->keyring->fail_when = nullptr;
    EXPECT_EQ(stored(access_entry), c.access);
    EXPECT_EQ(stored(secret_entry), c.secret);
    const std::string log = log_text().substr(log_before);
    // With `said` set, the set-up ends "unavailable", with `left` naming the bucket and the key's
    // id, then the keyring's text and the case's own ending. No check runs on the pair.
    if (c.said) {
      EXPECT_EQ(setup_word(setup()), "unavailable");
      // The failure, with the bucket and its key named by the key's id: the secret is gone.
      const std::string left = "the bucket " + made_bucket() + " and its key " + made_access +
                               " were made at Cloudflare R2 and left unused (" + refused + *c.said +
                               "); delete them there, or use them";
      EXPECT_EQ(setup().left, left);
      EXPECT_NE(log.find("storage: set up: " + left + "\n"), std::string::npos) << log;
      EXPECT_TRUE(checked_env_.empty());
    } else {
      EXPECT_EQ(setup_word(setup()), "ready") << log;
      EXPECT_EQ(setup().left, "");
    }
    // A failure in the next slot never touches the current slot of the live store.
    if (c.live) {
      EXPECT_EQ(stored(credentials::s3_access), "old-access");
      EXPECT_EQ(stored(credentials::s3_secret), "old-secret");
    }
    // Only made_access, a key id, may appear in the log; the made secret never may.
    expect_no_secret("the log", log, made_access);
    EXPECT_EQ(log.find(made_secret), std::string::npos) << log;
  }
}

// The files under `root` whose path holds `part`, as paths below `root`.
std::vector<std::string> files_below(const std::filesystem::path& root, const std::string& part) {
  // Walks `root` recursively; any error quietly ends the walk with what was found so far. Paths
  // are relative to root and sorted, so a bucket's name in `part` picks out that bucket's files.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = std::filesystem::relative(it->path(), root).string();
    if (it->is_regular_file() && rel.find(part) != std::string::npos) out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(SetupStore, ASetUpThatReplacesThePickedCardCopiesEveryClipAfresh) {
  // A folder home with three clips, moved by the stand-in server's real migrate passes into
  // buckets that are folders under `buckets`.
  const testing::TempDir temp("tessari-setup-move");
  const auto buckets = temp.path() / "buckets";
  std::filesystem::path manifest;
  {
    auto app = shared_->lock();
    // A folder home, so the R2 set-up's bucket becomes a card rather than the live store.
    app->config.storage.provider = Provider::local;
    app->config.storage.dir = (temp.path() / "home").string();
    app->config.name = "box";
    app->spawner = std::make_unique<platform::ProcessSpawner>();
    // Three clips of 1000 bytes each, so each bucket should end up with three files.
    for (const char* clip : {"Ab1", "Cd2", "Ef3"}) {
      const auto dir = temp.path() / "home" / "clips" / clip;
      std::filesystem::create_directories(dir);
      testing::write_file(dir / "video.mp4", std::string(1000, 'v'));
    }
    // The server executable copied beside the app runs the migrate passes for real. Its bucket
    // root comes from tessari-server.control.json.
    std::filesystem::copy_file(std::filesystem::path(TESSARI_STANDINS_DIR) / "tessari-server.exe",
                               app->paths.app_dir / "tessari-server.exe");
    testing::write_file(app->paths.app_dir / "tessari-server.control.json",
                        json{{"bucket_root", buckets.string()}}.dump());
    // The move's manifest. It exists after the first copy, and the second set-up must remove it.
    manifest = app->paths.state / "move.manifest";
  }
  // Starts the move and advances it until it leaves copying. On "copied" it returns the picked
  // bucket's name; otherwise it returns the start refusal, the stage word, or "still copying" if
  // eventually gave up.
  const auto copy_to_picked = [&]() -> std::string {
    {
      auto app = shared_->lock();
      if (Status started = start_move(*app); !started) return started.error();
    }
    const MoveAsking ask = real_move_asking();
    const bool copied = testing::eventually([&] {
      (void)advance_move(*shared_, ask);
      return shared_->lock()->storage.move.stage != MoveStage::copying;
    });
    auto app = shared_->lock();
    if (!copied) return "still copying";
    if (app->storage.move.stage != MoveStage::copied) {
      return std::string(move_stage_word(app->storage.move.stage));
    }
    return app->storage.picked_card->bucket;
  };

  ASSERT_TRUE(run_r2());
  ASSERT_EQ(setup_word(setup()), "ready");
  const std::string first = copy_to_picked();
  // files_below picks out files by the bucket name appearing in their path.
  ASSERT_EQ(files_below(buckets, first).size(), 3u) << first;
  ASSERT_TRUE(std::filesystem::exists(manifest));

  // Set up again on the same card: a new bucket, whose first copy owes nothing to the first.
  ASSERT_TRUE(run_r2());
  ASSERT_EQ(setup_word(setup()), "ready");
  // A new set-up on the same card removes the earlier bucket's manifest, so the copy into the new
  // bucket starts from nothing the first copy recorded.
  EXPECT_FALSE(std::filesystem::exists(manifest)) << "the earlier bucket's manifest";
  const std::string second = copy_to_picked();
  ASSERT_NE(second, first);
  EXPECT_EQ(files_below(buckets, second).size(), 3u) << "every clip reaches the new bucket\n"
                                                     << log_text();
}

// Copy is pressed during the set-up's check of the new card. The move stays copying, the check is
// dropped with its reason, and no second dry run happens.
TEST_F(SetupStore, AMoveThatStartsWhileTheNewBucketIsCheckedIsLeftAlone) {
  live_b2();
  ASSERT_TRUE(run_r2());
  ASSERT_EQ(shared_->lock()->storage.move.stage, MoveStage::ready);
  // Copy is pressed on the earlier plan while the set-up's check of a new bucket runs.
  const auto check = deps_.doctor;
  // Sets the move copying as the check starts, then runs the usual scripted check.
  deps_.doctor = [&](const AdminCommand& server) {
    shared_->lock()->storage.move.stage = MoveStage::copying;
    return check(server);
  };
  ASSERT_TRUE(run_r2());
  EXPECT_EQ(setup_word(setup()), "unavailable");
  EXPECT_EQ(shared_->lock()->storage.move.stage, MoveStage::copying);
  EXPECT_NE(log_text().find("storage: set up: the check of Cloudflare R2 was dropped: a move is "
                            "under way"),
            std::string::npos)
      << log_text();
  EXPECT_EQ(dry_runs_.size(), 1u) << "no dry run for a check that was dropped";
}

// The R2 conversation's request once the bucket and its key are made.
const std::string r2_key_made = "GET /client/v4/user/tokens/verify";
// The made R2 key's id: the only made value a left-unused sentence may show.
const std::string r2_minted_id = "edf0fac1b48acaff593e97b04bd4d2d6";

// The B2 bucket the owner saves while a set-up works, both keys typed unless `keys` is false
// (saving allows that).
StorageForm owners_b2_form(bool keys = true) {
  // The owner's B2 form. Without keys, saving leaves the current slot as it is.
  StorageForm form;
  form.provider = "b2";
  form.endpoint = "https://s3.us-west-004.backblazeb2.com";
  form.bucket = "owners-bucket";
  form.key_prefix = "clips/";
  if (keys) {
    form.access_key = SecretString("owners-access");
    form.secret_key = SecretString("owners-secret");
  }
  return form;
}

// The answer to verify is held, so by then the bucket and key are made. The owner's save with keys
// makes B2 live, and the new R2 bucket, from another provider, becomes the card.
TEST_F(SetupStore, AStoreSavedWhileTheProviderAnswersKeepsItsKeysAndTheBucketBecomesTheCard) {
  // No live store when the R2 set-up starts; the owner saves a B2 bucket with both keys typed
  // while Cloudflare answers.
  auto answer = while_held(
      r2_key_made, [&] { return run_r2(); },
      [&] {
        auto app = shared_->lock();
        const Status saved = save_storage(*app, owners_b2_form());
        EXPECT_TRUE(saved) << saved.error();
      });
  ASSERT_TRUE(answer) << answer.error();
  const std::string bucket = made_bucket();
  ASSERT_TRUE(bucket.starts_with("tessari-")) << bucket;

  // The owner's store and keys stand; the new bucket's keys are in the next slot, its card picked.
  EXPECT_EQ(stored(credentials::s3_access), "owners-access");
  EXPECT_EQ(stored(credentials::s3_secret), "owners-secret");
  EXPECT_EQ(json::parse(config_text())["storage"]["bucket"], "owners-bucket");
  EXPECT_EQ(stored(credentials::s3_access_next), r2_minted_id);
  EXPECT_EQ(stored(credentials::s3_secret_next), sha256_hex("cf-minted-token-value-0002"));
  EXPECT_EQ(setup_word(setup()), "ready");
  // The dry run targets the new bucket.
  EXPECT_EQ(dry_run_buckets_, (std::vector<std::string>{bucket}));
  {
    auto app = shared_->lock();
    ASSERT_TRUE(app->storage.picked_card);
    EXPECT_EQ(app->storage.picked_card->provider, Provider::r2);
    EXPECT_EQ(app->storage.picked_card->bucket, bucket);
    EXPECT_EQ(app->storage.move.stage, MoveStage::ready);
  }
  expect_card_of_another_provider();
  // Named on the page: the picked card is the new bucket.
  const json state = json::parse(*answer);
  EXPECT_EQ(state["storage"]["picked"]["bucket"], bucket);
  EXPECT_EQ(state["storage"]["setup"]["left"], "");
  // The log says both what became of the bucket and what changed meanwhile.
  EXPECT_NE(log_text().find("storage: set up: " + bucket +
                            " becomes the picked card; Backblaze B2 became the live store "
                            "meanwhile\n"),
            std::string::npos)
      << log_text();
  expect_no_secret_anywhere(*answer);
}

// The save happens as the check of the new live bucket starts. The check then no longer describes
// the live store and is dropped: no live_check is kept, and the settings keep the owner's bucket.
TEST_F(SetupStore, AStoreSavedWhileTheNewLiveBucketIsCheckedIsNotJudgedByThatCheck) {
  const auto check = deps_.doctor;
  deps_.doctor = [&](const AdminCommand& server) {
    {
      auto app = shared_->lock();
      const Status saved = save_storage(*app, owners_b2_form());
      EXPECT_TRUE(saved) << saved.error();
    }
    return check(server);
  };
  ASSERT_TRUE(run_r2());
  EXPECT_EQ(setup_word(setup()), "unavailable");
  EXPECT_NE(log_text().find("storage: set up: the check of Cloudflare R2 was dropped: the live "
                            "store changed meanwhile\n"),
            std::string::npos)
      << log_text();
  auto app = shared_->lock();
  EXPECT_FALSE(app->storage.live_check) << "the owner's store was never checked";
  EXPECT_EQ(app->config.storage.bucket, "owners-bucket");
}

// Live B2 with an R2 card already copied. If Switch and Copy are refused while the set-up works,
// the new R2 bucket replaces the card. If the switch to the R2 card happens anyway, R2 is live,
// its bucket cannot be the card, and it is left unused and named.
TEST_F(SetupStore, ASwitchWhileTheProviderAnswersNeverLeavesACardOfTheLiveProvider) {
  const Storage earlier =
      bucket_target(Provider::r2, "https://earlier.r2.example", "earlier", false, "clips/");
  const struct {
    const char* what;
    std::function<void(App&)> meanwhile;
    bool picked;  // the new bucket becomes the card
  } cases[] = {
      {"Switch and Copy pressed: they wait for the set-up",
       [](App& app) {
         // Both are refused with "not now" and must wait for the set-up; the move stays copied.
         for (const Status& pressed : {switch_store(app), start_move(app)}) {
           ASSERT_FALSE(pressed);
           EXPECT_EQ(pressed.error(), "not now");
         }
         EXPECT_EQ(app.storage.move.stage, MoveStage::copied);
       },
       true},
      {"the switch made to the earlier card",
       [](App& app) {
         // What the supervisor's move step does at the end of the final pass and once online.
         const Status switched = switch_store_now(app, app.storage.picked_card, 3);
         EXPECT_TRUE(switched) << switched.error();
         app.storage.move.stage = MoveStage::switched;
         app.storage.picked_card.reset();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    live_b2();
    // Cleared so made_bucket finds only this case's bucket.
    standin_.server.clear_records();
    {
      // Live B2, the R2 card picked and copied.
      auto app = shared_->lock();
      app->storage.picked_card = earlier;
      app->storage.picked_check = StoreVerdict::writable;
      app->storage.move.stage = MoveStage::copied;
      (void)app->credentials->set(credentials::s3_access_next, SecretString("earlier-access"));
      (void)app->credentials->set(credentials::s3_secret_next, SecretString("earlier-secret"));
    }
    const std::size_t log_before = log_text().size();
    auto answer = while_held(
        r2_key_made, [&] { return run_r2(); }, [&] { c.meanwhile(*shared_->lock()); });
    ASSERT_TRUE(answer) << answer.error();
    const std::string bucket = made_bucket();
    ASSERT_TRUE(bucket.starts_with("tessari-")) << bucket;
    expect_card_of_another_provider();
    const std::string log = log_text().substr(log_before);
    expect_no_secret("the log", log, r2_minted_id);
    expect_no_secret("the state answer", *answer, r2_minted_id);
    auto app = shared_->lock();
    if (c.picked) {
      EXPECT_EQ(app->config.storage.provider, Provider::b2);
      ASSERT_TRUE(app->storage.picked_card);
      EXPECT_EQ(app->storage.picked_card->bucket, bucket);
      EXPECT_EQ(app->storage.setup.step, SetupStep::ready);
      EXPECT_EQ(app->storage.setup.left, "");
    } else {
      // The switched settings stand untouched by the set-up.
      EXPECT_EQ(app->config.storage, earlier) << "the switch stands";
      EXPECT_FALSE(app->storage.picked_card);
      EXPECT_EQ(app->storage.move.stage, MoveStage::switched);
      EXPECT_EQ(setup_word(app->storage.setup), "unavailable");
      const std::string left = "the bucket " + bucket + " and its key " + r2_minted_id +
                               " were made at Cloudflare R2 and left unused (Cloudflare R2 is the "
                               "live store now); delete them there, or use them";
      EXPECT_EQ(app->storage.setup.left, left);
      EXPECT_NE(log.find("storage: set up: " + left + "\n"), std::string::npos) << log;
      EXPECT_EQ(json::parse(*answer)["storage"]["setup"]["left"], left) << "named on the page";
      // Nothing of the new bucket reached the next slot. The current slot holds the earlier card's
      // keys, which the switch made live.
      auto next = app->credentials->get(credentials::s3_access_next);
      EXPECT_FALSE(next && *next) << "nothing of the new bucket in the next slot";
      auto live = app->credentials->get(credentials::s3_access);
      ASSERT_TRUE(live && *live);
      EXPECT_EQ((**live).expose(), "earlier-access") << "the switched store's keys";
    }
  }
}

// A move that starts while the key is made keeps everything it relies on: card, check, manifest
// and next-slot keys. The new bucket is left unused and named instead.
TEST_F(SetupStore, AMoveThatStartsWhileTheProviderAnswersKeepsItsCardKeysAndMarkers) {
  live_b2();
  const Storage earlier =
      bucket_target(Provider::r2, "https://earlier.r2.example", "earlier", false, "clips/");
  std::filesystem::path manifest;
  {
    auto app = shared_->lock();
    app->storage.picked_card = earlier;
    app->storage.picked_check = StoreVerdict::writable;
    app->storage.move.stage = MoveStage::ready;
    (void)app->credentials->set(credentials::s3_access_next, SecretString("earlier-access"));
    (void)app->credentials->set(credentials::s3_secret_next, SecretString("earlier-secret"));
    manifest = app->paths.state / "move.manifest";
    // A manifest written up front; it must still be there afterwards, showing the set-up did not
    // clear the running copy's state.
    testing::write_file(manifest, "clips/Ab1/video.mp4\n");
  }
  // A move gets under way while the provider makes the new key.
  auto answer = while_held(
      r2_key_made, [&] { return run_r2(); },
      [&] { shared_->lock()->storage.move.stage = MoveStage::copying; });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(setup_word(setup()), "unavailable");
  // The bucket and key made are named, for the owner to use or delete; the secret never.
  const std::string bucket = made_bucket();
  ASSERT_TRUE(bucket.starts_with("tessari-")) << bucket;
  const std::string left = "the bucket " + bucket + " and its key " + r2_minted_id +
                           " were made at Cloudflare R2 and left unused (a move is under way); "
                           "delete them there, or use them";
  EXPECT_EQ(setup().left, left);
  EXPECT_NE(log_text().find("storage: set up: " + left + "\n"), std::string::npos) << log_text();
  EXPECT_EQ(json::parse(*answer)["storage"]["setup"]["left"], left) << "named on the page";
  expect_no_secret("the log", log_text(), r2_minted_id);
  expect_no_secret("the state answer", *answer, r2_minted_id);
  auto app = shared_->lock();
  EXPECT_EQ(app->storage.move.stage, MoveStage::copying);
  EXPECT_EQ(app->storage.picked_card, earlier) << "the copy's card";
  EXPECT_EQ(app->storage.picked_check, StoreVerdict::writable);
  EXPECT_TRUE(std::filesystem::exists(manifest)) << "the copy's manifest";
  auto access = app->credentials->get(credentials::s3_access_next);
  auto secret = app->credentials->get(credentials::s3_secret_next);
  ASSERT_TRUE(access && *access && secret && *secret);
  EXPECT_EQ((**access).expose(), "earlier-access") << "the copy's keys";
  EXPECT_EQ((**secret).expose(), "earlier-secret");
  EXPECT_TRUE(checked_env_.empty()) << "nothing checked";
  EXPECT_TRUE(dry_runs_.empty());
}

// Failures after the bucket and key exist. Each ends "unavailable" with `left` naming the bucket
// and the key by its id. The settings name no new store, no check runs, and the app is not ready
// to run.
TEST_F(SetupStore, AFailureAfterTheProviderAnsweredNamesTheBucketAndItsKeyId) {
  const std::string locked =
      credentials::refused(credentials::keyring_no_access("locked").text()).text();
  const Storage held{Provider::b2, "https://s3.b2.example", "old-clips", "", "", false, ""};
  struct Case {
    const char* what;
    bool b2;                           // a B2 set-up, else R2
    std::function<void(App&)> before;  // the box when the set-up starts (no store live)
    std::string why;                   // the failure's text, or how it begins
    bool whole;                        // `why` is the whole text
    std::string access;                // the current slot's access key afterwards
    std::string secret = "(none)";     // and its secret key
    Storage settings = Storage{};      // the store the settings name afterwards
    // When set, `why` is the settings' own failure followed by this: the whole text is checked.
    std::optional<std::string> after_save = std::nullopt;
  };
  const Storage saved_b2{
      Provider::b2, "https://s3.us-west-004.backblazeb2.com", "saved-bucket", "", "", false, ""};
  // The settings cannot be saved over the B2 bucket saved without its keys, beside an earlier
  // access key.
  const auto saved_b2_unsaveable = [&](App& app) {
    // Settings naming a B2 bucket, only an earlier access key in the current slot, and a folder at
    // the config path so saving fails.
    app.config.storage = saved_b2;
    (void)app.credentials->set(credentials::s3_access, SecretString("earlier-access"));
    // Making a folder inside config_file turns that path into a folder, so writing the settings
    // file there fails.
    std::filesystem::create_directories(app.paths.config_file / "in-the-way");
  };
  // Refuses each listed keyring call: "{operation} {entry}" every time, "{operation} {entry} {n}"
  // its n-th time. "read s3-access before" refuses its reads until the set-up writes it.
  const auto refuse = [&](std::vector<std::string> calls) {
    // Shared pointers, so every copy of the lambda keeps one count map and one flag across calls.
    auto counts = std::make_shared<std::map<std::string, int>>();
    auto written = std::make_shared<bool>(false);
    t_->keyring->fail_when =
        [calls, counts, written](
            std::string_view operation,
            const std::string& target) -> std::optional<credentials::KeyringError> {
      const std::string call =
          std::string(operation) + " " + target.substr(0, target.find(".Tessari"));
      // Marked before matching, so from the first write of s3-access on, "before" no longer
      // refuses reads of it.
      if (call == "write s3-access") *written = true;
      const int n = ++(*counts)[call];
      for (const auto& refused : calls) {
        if (refused == call || refused == call + " " + std::to_string(n) ||
            (refused == call + " before" && !*written)) {
          return credentials::keyring_no_access("locked");
        }
      }
      return std::nullopt;
    };
  };
  const Case cases[] = {
      {"the keyring refuses the new secret key", true,
       [&](App&) {
         // The B2 case: only the write of the new secret is refused, and the failure text is
         // exactly the keyring's refusal.
         t_->keyring->fail_when = [](std::string_view operation, const std::string& target) {
           return operation == "write" && target == "s3-secret.Tessari"
                      ? std::optional(credentials::keyring_no_access("locked"))
                      : std::nullopt;
         };
       },
       locked, true, "(none)"},
      {"the held keys cannot be kept", false,
       [&](App& app) {
         // Held keys sit in the current slot. Refusing the write of the -kept secret stops the
         // set-up before the slot changes, and the sentence starts with held_keys_sentence.
         app.config.held = held;
         (void)app.credentials->set(credentials::s3_access, SecretString("held-access"));
         (void)app.credentials->set(credentials::s3_secret, SecretString("held-secret"));
         t_->keyring->fail_when = [](std::string_view operation, const std::string& target) {
           return operation == "write" && target == "s3-secret-kept.Tessari"
                      ? std::optional(credentials::keyring_no_access("locked"))
                      : std::nullopt;
         };
       },
       held_keys_sentence(held) + "; nothing was changed: ", false, "held-access", "held-secret"},
      {"the settings cannot be saved: the slot is as before", false,
       [](App& app) { std::filesystem::create_directories(app.paths.config_file / "in-the-way"); },
       "", false, "(none)"},
      {"the settings cannot be saved over a bucket saved without its keys", false,
       [&](App& app) {
         app.config.storage = saved_b2;
         (void)app.credentials->set(credentials::s3_access, SecretString("earlier-access"));
         std::filesystem::create_directories(app.paths.config_file / "in-the-way");
       },
       "", false, "earlier-access", "(none)", saved_b2},
      // A partial put-back would leave a pair of two keys that belong to no one store.
      {"the keyring refuses to put the earlier access key back: the slot is emptied", false,
       [&](App& app) {
         saved_b2_unsaveable(app);
         refuse({"write s3-access 2"});
       },
       "", false, "(none)", "(none)", saved_b2,
       "; the keyring did not take the earlier keys back: s3-access and s3-secret were emptied"},
      {"the new secret key cannot be removed: nor is the earlier access key kept beside it", false,
       [&](App& app) {
         saved_b2_unsaveable(app);
         refuse({"remove s3-secret"});
       },
       "", false, "(none)", sha256_hex("cf-minted-token-value-0002"), saved_b2,
       "; the keyring did not take the earlier keys back: s3-access was emptied and s3-secret "
       "holds the new secret key"},
      {"the earlier access key could not be read: the slot is emptied", false,
       [&](App& app) {
         saved_b2_unsaveable(app);
         refuse({"read s3-access before"});
       },
       "", false, "(none)", "(none)", saved_b2,
       "; the earlier keys could not be read: the current slot was emptied"},
      {"the earlier access key could not be read, and the access key cannot be removed", false,
       [&](App& app) {
         saved_b2_unsaveable(app);
         refuse({"read s3-access before", "remove s3-access"});
       },
       "", false, r2_minted_id, "(none)", saved_b2,
       "; the earlier keys could not be read: s3-access holds the new access key and s3-secret "
       "was emptied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forget_store();
    checked_env_.clear();
    Paths paths;
    {
      auto app = shared_->lock();
      c.before(*app);
      // The paths are copied so the config path can be cleaned up after the lock is released.
      paths = app->paths;
    }
    const std::size_t log_before = log_text().size();
    auto answer = c.b2 ? run_b2() : run_r2();
    // Cleared right after the run, so the checks' reads below are not refused.
    t_->keyring->fail_when = nullptr;
    ASSERT_TRUE(answer) << answer.error();
    const std::string bucket = made_bucket();
    ASSERT_TRUE(bucket.starts_with("tessari-")) << bucket;
    // The key id named in `left`: B2's made application key id, or R2's minted token id.
    const std::string id = c.b2 ? "00f6ecf9c290bccad471fc9c9" : r2_minted_id;
    const std::string secret =
        c.b2 ? "K004minted-key-secret-0005" : sha256_hex("cf-minted-token-value-0002");
    const std::string head = "the bucket " + bucket + " and its key " + id + " were made at " +
                             (c.b2 ? "Backblaze B2" : "Cloudflare R2") + " and left unused (" +
                             c.why;
    const std::string tail = "); delete them there, or use them";

    const SetupState s = setup();
    EXPECT_EQ(setup_word(s), "unavailable");
    EXPECT_EQ(setup_failure(s), StoreVerdict::unavailable);
    if (c.after_save) {
      // The settings' own failure, as a second save into the same place gives it.
      const Status again = try_save_config(paths.config_file, Config{});
      ASSERT_FALSE(again);
      EXPECT_EQ(s.left, head + again.error() + *c.after_save + tail);
    } else if (c.whole) {
      EXPECT_EQ(s.left, head + tail);
    } else {
      EXPECT_TRUE(s.left.starts_with(head)) << s.left;
      EXPECT_TRUE(s.left.ends_with(tail)) << s.left;
      EXPECT_GT(s.left.size(), head.size() + tail.size()) << "the failure's own words";
    }
    const std::string log = log_text().substr(log_before);
    EXPECT_NE(log.find("storage: set up: " + s.left + "\n"), std::string::npos) << log;
    const json state = json::parse(*answer);
    EXPECT_EQ(state["storage"]["setup"]["left"], s.left) << "named on the page";
    EXPECT_EQ(state["storage"]["setup"]["failure"], "unavailable");

    EXPECT_EQ(stored(credentials::s3_access), c.access);
    EXPECT_EQ(stored(credentials::s3_secret), c.secret);
    EXPECT_TRUE(checked_env_.empty()) << "nothing checked";
    {
      auto app = shared_->lock();
      EXPECT_EQ(app->config.storage, c.settings) << "the settings name no new store";
      // The slot and the settings do not belong together, so the app is not ready to run and
      // after_stop is not set to restart.
      EXPECT_FALSE(ready_to_run(*app)) << "settings and keys that do not belong together";
      EXPECT_NE(app->supervision.after_stop, AfterStop::restart);
    }
    expect_no_secret("the log", log, id);
    expect_no_secret("the state answer", *answer, id);
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    EXPECT_EQ(answer->find(secret), std::string::npos);
    // Removes the folder at the config path and the held store, so the next case starts clean.
    std::filesystem::remove_all(paths.config_file);
    {
      auto app = shared_->lock();
      app->config.held.reset();
    }
  }
}

// What the owner does while the provider answers stands: the made bucket goes where it
// overwrites none of the owner's choices, or is left and named.
TEST_F(SetupStore, WhatTheOwnerDoesWhileTheProviderAnswersStands) {
  PickedJobs no_jobs;  // a Check that gets this far fails the row
  no_jobs.probe_folder = [](auto&&...) -> Result<ProbeResult> {
    return err(std::string("probed"));
  };
  no_jobs.doctor = [](auto&&...) -> Result<admin::DoctorReport> { return err(std::string("ran")); };
  no_jobs.run = [](auto&&...) -> Result<platform::Output> { return err(std::string("ran")); };
  // An empty left_why means the bucket became the card.
  struct Case {
    const char* what;
    std::function<void()> before;     // the box when the R2 set-up starts
    std::function<void()> meanwhile;  // what the owner does while the provider answers
    std::string left_why;             // the bucket is left for this; empty: it is the card
    std::optional<Provider> card;     // the picked card afterwards
    std::string live_bucket;          // the live store afterwards
    std::string access;               // the current slot afterwards
  };
  // Saving a B2 store with no keys and no live store counts as changing the live store, so the
  // bucket is left. Typing keys while a folder card is picked leaves it because another card is
  // picked. A refused check changes nothing, so the R2 bucket becomes the card beside live B2.
  const Case cases[] = {
      {"no live store; the owner saves a B2 bucket without typing its keys", [] {},
       [this] {
         const Status saved = save_storage(*shared_->lock(), owners_b2_form(false));
         EXPECT_TRUE(saved) << saved.error();
       },
       "the live store was changed meanwhile", std::nullopt, "owners-bucket", "(none)"},
      {"a B2 bucket without keys and a folder card picked; the owner types the B2 keys",
       [this] {
         auto app = shared_->lock();
         const Status saved = save_storage(*app, owners_b2_form(false));
         EXPECT_TRUE(saved) << saved.error();
         const Status picked = pick_store(*app, "local");
         EXPECT_TRUE(picked) << picked.error();
       },
       [this] {
         const Status saved = save_storage(*shared_->lock(), owners_b2_form());
         EXPECT_TRUE(saved) << saved.error();
       },
       "another card is picked now", Provider::local, "owners-bucket", "owners-access"},
      {"B2 live; the owner checks a folder card: not now", [this] { live_b2(); },
       [&] {
         CardForm folder;
         folder.provider = "local";
         // Checking a card is refused while the set-up works.
         const auto checked = check_picked(*shared_, folder, no_jobs, build_ui_state_json);
         ASSERT_FALSE(checked);
         EXPECT_EQ(checked.error(), "not now");
       },
       "", Provider::r2, "old-bucket", "old-access"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forget_store();
    checked_env_.clear();
    dry_run_buckets_.clear();
    {
      auto app = shared_->lock();
      app->storage.picked_card.reset();
      (void)app->credentials->remove(credentials::s3_access_next);
      (void)app->credentials->remove(credentials::s3_secret_next);
    }
    c.before();
    // When the bucket is left, the owner's card must be exactly as it was before.
    const std::optional<Storage> card_before = shared_->lock()->storage.picked_card;
    const std::size_t log_before = log_text().size();
    auto answer = while_held(
        r2_key_made, [&] { return run_r2(); }, c.meanwhile);
    ASSERT_TRUE(answer) << answer.error();
    const std::string bucket = made_bucket();
    ASSERT_TRUE(bucket.starts_with("tessari-")) << bucket;
    const std::string log = log_text().substr(log_before);
    const json state = json::parse(*answer);

    EXPECT_EQ(stored(credentials::s3_access), c.access);
    expect_card_of_another_provider();
    {
      auto app = shared_->lock();
      EXPECT_EQ(app->config.storage.bucket, c.live_bucket);
      ASSERT_EQ(app->storage.picked_card.has_value(), c.card.has_value());
      if (c.card) {
        EXPECT_EQ(app->storage.picked_card->provider, *c.card);
      }
    }
    // The left path: nothing goes to the next slot and nothing is checked.
    if (!c.left_why.empty()) {
      const std::string left = "the bucket " + bucket + " and its key " + r2_minted_id +
                               " were made at Cloudflare R2 and left unused (" + c.left_why +
                               "); delete them there, or use them";
      EXPECT_EQ(setup_word(setup()), "unavailable");
      EXPECT_EQ(setup().left, left);
      EXPECT_NE(log.find("storage: set up: " + left + "\n"), std::string::npos) << log;
      EXPECT_EQ(state["storage"]["setup"]["left"], left) << "named on the page";
      EXPECT_EQ(shared_->lock()->storage.picked_card, card_before) << "the owner's card";
      EXPECT_EQ(stored(credentials::s3_access_next), "(none)");
      EXPECT_TRUE(checked_env_.empty()) << "nothing checked";
    } else {
      EXPECT_EQ(setup_word(setup()), "ready");
      EXPECT_EQ(setup().left, "");
      EXPECT_EQ(shared_->lock()->storage.picked_card->bucket, bucket);
      EXPECT_EQ(stored(credentials::s3_access_next), r2_minted_id);
      EXPECT_EQ(dry_run_buckets_, (std::vector<std::string>{bucket}));
    }
    expect_no_secret("the log", log, r2_minted_id);
    expect_no_secret("the state answer", *answer, r2_minted_id);
  }
}

// A throw from a job ends the set-up "unavailable" with the exception's message logged, and the
// command still answers with the state.
TEST_F(SetupStore, AJobThatThrowsEndsEarlyAndUnavailable) {
  deps_.doctor = [](const AdminCommand&) -> Result<admin::DoctorReport> {
    throw std::runtime_error("the pool went away");
  };
  ASSERT_TRUE(run_r2());
  EXPECT_EQ(setup_word(setup()), "unavailable");
  EXPECT_NE(log_text().find("storage: set up: the flow ended early: the pool went away"),
            std::string::npos);
}

}  // namespace
}  // namespace tessari
