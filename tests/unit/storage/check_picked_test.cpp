#include "core/storage/check_picked.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/storage/switch_store.hpp"
#include "support/read_file.hpp"
#include "support/test_app.hpp"

namespace tessari::check_picked_test {
namespace {

using testing::TestApp;
using DK = DestinationCheck::Kind;

constexpr std::uint64_t gb = 1000000000;
const std::string planned_10gb = "migrate: plan clips=4 objects=8 bytes=10000000000\n";

TEST(CheckMoveDestination, ExitCodeThenErrorText) {
  const struct {
    int code;
    const char* err;
    DestinationCheck want;
  } cases[] = {
      {0, "flag provided but not defined: -to", {DK::passed, ""}},
      {3, "whatever", {DK::passed, ""}},
      {2, "flag provided but not defined: -to\nUsage", {DK::unavailable, ""}},
      {1, "error: /srv is the store this instance already uses", {DK::unavailable, ""}},
      {1, "opening the destination (fs): permission denied", {DK::refused, ""}},
      {1, "\n  \n  bucket said no  \nsecond\n", {DK::line, "bucket said no"}},
      {137, "", {DK::line, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(check_move_destination(c.code, c.err), c.want) << c.err;
}

TEST(JudgePickedFolder, WordNeededAndFree) {
  const struct {
    const char* what;
    ProbeResult probe;
    FolderCheck want;
  } cases[] = {
      {"does not fit",
       {5 * gb, {planned_10gb, "", 0}, 4 * gb, true},
       {5 * gb, 6 * gb, "", StoreVerdict::would_not_fit}},
      {"fits",
       {7 * gb, {planned_10gb, "", 0}, 4 * gb, true},
       {7 * gb, 6 * gb, "", StoreVerdict::writable}},
      {"all there already",
       {1, {planned_10gb, "", 3}, 12 * gb, true},
       {1, 0, "", StoreVerdict::writable}},
      {"free space unknown never says would not fit",
       {std::nullopt, {planned_10gb, "", 0}, 0, true},
       {std::nullopt, 10 * gb, "", StoreVerdict::writable}},
      {"no plan line", {1, {"", "", 0}, 0, true}, {1, 0, "", StoreVerdict::writable}},
      {"probe failed",
       {1, {planned_10gb, "", 0}, 0, false},
       {1, 0, "", StoreVerdict::not_writable}},
      {"unknown flag",
       {1, {"", "flag provided but not defined: -to", 2}, 0, true},
       {1, 0, "", StoreVerdict::unavailable}},
      {"destination refused",
       {1, {"", "opening the destination (fs): EROFS", 1}, 0, true},
       {1, 0, "", StoreVerdict::not_writable}},
      {"a refusal line",
       {1, {"", "\nthe disk is full\n", 1}, 0, true},
       {1, 0, "the disk is full", StoreVerdict::refused}},
  };
  for (const auto& c : cases) EXPECT_EQ(judge_picked_folder(c.probe), c.want) << c.what;
}

TEST(MoveOutcomeText, PlanOrSentence) {
  const struct {
    const char* what;
    platform::Output out;
    MoveStage stage;
    std::optional<std::string> text;
    std::uint64_t clips;
  } cases[] = {
      {"a plan", {planned_10gb, "", 0}, MoveStage::ready, std::nullopt, 4},
      {"exit 3 with a plan", {planned_10gb, "", 3}, MoveStage::ready, std::nullopt, 4},
      {"no plan",
       {"migrate: --dry-run: nothing copied", "", 0},
       MoveStage::none,
       std::string(plan_came_back_empty),
       0},
      {"unavailable",
       {"", "x is the store this instance already uses", 1},
       MoveStage::unavailable,
       std::nullopt,
       0},
      {"refused",
       {"", "opening the destination (fs): no", 1},
       MoveStage::copied,
       std::string("the destination refused"),
       0},
      {"a line", {"", "bad keys", 1}, MoveStage::none, std::string("bad keys"), 0},
  };
  for (const auto& c : cases) {
    MoveRun move;
    move.stage = MoveStage::copied;
    EXPECT_EQ(move_outcome_text(move, c.out), c.text) << c.what;
    EXPECT_EQ(move.stage, c.stage) << c.what;
    EXPECT_EQ(move.checked_plan_clips, c.clips) << c.what;
  }
}

// Jobs that answer as told and remember how they were called; `meanwhile` runs inside each job,
// where the App lock is free, as another command or the supervisor would.
struct FakeJobs {
  std::function<void()> meanwhile = [] {};
  ProbeResult probe{100 * gb, {planned_10gb, "", 0}, 0, true};
  admin::DoctorReport doctor{{{"bucket", "s3: b answered", admin::CheckVerdict::ok}}, {}, 0};
  platform::Output dry_run{planned_10gb, "", 0};
  std::vector<std::string> probed_folders;
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> doctor_keys;  // S3_ACCESS_KEY of each doctor run
  std::vector<std::string> run_keys;     // the destination's access key of each dry run

  PickedJobs jobs() {
    PickedJobs j;
    j.probe_folder = [this](const Storage& card, const std::filesystem::path&,
                            const std::filesystem::path&, platform::EnvMap,
                            platform::HiddenRuns*) -> Result<ProbeResult> {
      probed_folders.push_back(card.dir);
      meanwhile();
      return probe;
    };
    j.doctor = [this](const AdminCommand& server) -> Result<admin::DoctorReport> {
      const auto* key = server.env.find("S3_ACCESS_KEY");
      doctor_keys.emplace_back(key ? key->text() : "");
      meanwhile();
      return doctor;
    };
    j.run = [this](const std::filesystem::path&, const std::vector<std::string>& args,
                   platform::EnvMap env, platform::HiddenRuns*) -> Result<platform::Output> {
      runs.push_back(args);
      const auto* key = env.find("S3_ACCESS_KEY");
      const auto* next = env.find("MIGRATE_S3_ACCESS_KEY");
      run_keys.emplace_back(next ? next->text() : key ? key->text() : "");
      meanwhile();
      return dry_run;
    };
    return j;
  }
};

CardForm folder_form(std::string folder) {
  CardForm f;
  f.provider = "local";
  f.folder = std::move(folder);
  return f;
}

CardForm bucket_form(std::string provider, std::string endpoint, std::string bucket,
                     std::string access = {}, std::string secret = {}) {
  CardForm f;
  f.provider = std::move(provider);
  f.endpoint = std::move(endpoint);
  f.bucket = std::move(bucket);
  f.access_key = SecretString(access);
  f.secret_key = SecretString(secret);
  return f;
}

// A live bucket store with its keys.
void live_bucket(TestApp& t) {
  t.app.config.storage.provider = Provider::r2;
  t.app.config.storage.endpoint = "https://acct.r2.cloudflarestorage.com";
  t.app.config.storage.bucket = "clips";
  t.app.config.storage.key_prefix = " tessari/ ";
  t.app.config.name = "box";
  t.store(credentials::s3_access, "live-a");
  t.store(credentials::s3_secret, "live-s");
}

// A check's word, or empty before one.
std::string checked_word(std::optional<StoreVerdict> verdict) {
  return verdict ? std::string(store_verdict_word(*verdict)) : std::string();
}

void live_folder(TestApp& t) {
  t.app.config.storage.provider = Provider::local;
  t.app.config.storage.dir = (t.dir / "clips").string();
  t.app.config.name = "box";
}

Result<std::string> check(TestApp& t, SharedApp& shared, const CardForm& form, FakeJobs& jobs) {
  (void)t;
  return check_picked(shared, form, jobs.jobs(), [](App& app) {
    return std::string(move_stage_word(app.storage.move.stage)) + "|" +
           checked_word(app.storage.picked_check);
  });
}

// A TestApp moved into a SharedApp; the fakes stay reachable through the TestApp's views.
struct Shared {
  TestApp t;
  Paths paths;
  std::unique_ptr<SharedApp> shared;
  explicit Shared(void (*live)(TestApp&)) {
    live(t);
    paths = t.app.paths;
    shared = std::make_unique<SharedApp>(std::move(t.app));
  }
  App& app() { return *shared->lock(); }
  std::string log() const { return testing::read_file(paths.logs / "tessari-app.log"); }
  std::string stored(std::string_view entry) {
    auto got = app().credentials->get(entry);
    return got && *got ? std::string((**got).expose()) : "(none)";
  }
};

TEST(CheckPicked, AFolderCardIsProbedPlannedAndRemembered) {
  Shared s(live_bucket);
  FakeJobs jobs;
  const std::string dest = (s.t.dir / "new clips").string();
  auto answer = check(s.t, *s.shared, folder_form("  " + dest + " \t"), jobs);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "ready|writable");
  EXPECT_EQ(jobs.probed_folders, std::vector<std::string>{dest});
  {
    auto app = s.shared->lock();
    ASSERT_TRUE(app->storage.picked_card);
    EXPECT_EQ(app->storage.picked_card->dir, dest);
    EXPECT_EQ(app->storage.picked_card->key_prefix, "tessari/");
    EXPECT_EQ(app->storage.move.checked_plan_clips, 4u);
    EXPECT_EQ(app->storage.folder_check.needed, 10 * gb);
  }
  const std::string log = s.log();
  EXPECT_NE(log.find("storage: checking a folder"), std::string::npos);
  EXPECT_NE(log.find("storage: the folder is writable"), std::string::npos);

  auto again = check(s.t, *s.shared, folder_form(""), jobs);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(jobs.probed_folders.back(), dest) << "an empty field checks the picked folder";
}

TEST(CheckPicked, RefusalsOfAFolderCard) {
  {
    Shared s(live_folder);
    FakeJobs jobs;
    EXPECT_EQ(check(s.t, *s.shared, folder_form("/elsewhere"), jobs).error(), "on now");
    EXPECT_TRUE(jobs.probed_folders.empty());
  }
  {
    Shared s(live_bucket);
    FakeJobs jobs;
    s.app().storage.move.stage = MoveStage::copying;
    EXPECT_EQ(check(s.t, *s.shared, folder_form("/x"), jobs).error(), "a move is under way");
  }
  {
    Shared s(live_bucket);
    FakeJobs jobs;
    (void)s.app().credentials->remove(credentials::s3_secret);
    EXPECT_EQ(check(s.t, *s.shared, folder_form("/x"), jobs).error(),
              "nothing is stored under Tessari/s3-secret");
    EXPECT_TRUE(s.app().storage.picked_card) << "the card stays picked";
    EXPECT_TRUE(jobs.probed_folders.empty());
  }
  {
    Shared s(live_bucket);
    FakeJobs jobs;
    jobs.probe.output = {"migrate: --dry-run:", "warning: no clips table\n", 0};
    EXPECT_EQ(check(s.t, *s.shared, folder_form("/x"), jobs).error(), plan_came_back_empty);
    EXPECT_NE(s.log().find("storage: the dry run said: warning: no clips table"), std::string::npos)
        << "the log has the whole run, as the sentence says";
    // The card keeps saying why after every repaint, and offers no step without a plan.
    EXPECT_EQ(s.app().storage.picked_check, StoreVerdict::refused);
    EXPECT_EQ(s.app().storage.folder_check.said, plan_came_back_empty);
    EXPECT_EQ(s.app().storage.move.stage, MoveStage::none);
  }
  {
    Shared s(live_bucket);
    FakeJobs jobs;
    CardForm form;
    form.provider = "dropbox";
    EXPECT_EQ(check(s.t, *s.shared, form, jobs).error(), "dropbox is not a card");
    EXPECT_FALSE(s.app().storage.picked_card);
  }
}

// A set-up at work may replace the picked card and write the next slot: every Check waits, as a
// pick does, and nothing of the card, its keys or its plan changes.
TEST(CheckPicked, EveryCheckWaitsWhileASetUpWorks) {
  const Storage card{
      Provider::b2, "https://s3.eu.backblazeb2.com", "planned", "", "tessari/", false, ""};
  const struct {
    const char* what;
    CardForm form;
  } forms[] = {
      {"the card being set up, keys typed",
       bucket_form("b2", "https://s3.eu.backblazeb2.com", "mine", "typed-a", "typed-s")},
      {"a folder", folder_form("/media/nas/clips")},
      {"another bucket", bucket_form("other", "https://s3.lan", "one", "typed-a", "typed-s")},
  };
  for (const SetupStep step :
       {SetupStep::making_bucket, SetupStep::making_key, SetupStep::checking}) {
    for (const auto& f : forms) {
      SCOPED_TRACE(std::string(f.what) + ", " + std::string(json::name_of(step)));
      Shared s(live_bucket);
      SetupState setup;
      {
        auto app = s.shared->lock();
        setup.provider = Provider::b2;
        setup.step = step;
        app->storage.setup = setup;
        app->storage.picked_card = card;
        app->storage.picked_check = StoreVerdict::writable;
        app->storage.move.stage = MoveStage::ready;
        app->storage.move.checked_plan_clips = 4;
        (void)app->credentials->set(credentials::s3_access_next, SecretString("next-a"));
        (void)app->credentials->set(credentials::s3_secret_next, SecretString("next-s"));
      }
      FakeJobs jobs;
      auto answer = check(s.t, *s.shared, f.form, jobs);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "not now");
      EXPECT_TRUE(jobs.probed_folders.empty());
      EXPECT_TRUE(jobs.doctor_keys.empty());
      EXPECT_TRUE(jobs.runs.empty());
      EXPECT_EQ(s.stored(credentials::s3_access_next), "next-a");
      EXPECT_EQ(s.stored(credentials::s3_secret_next), "next-s");
      auto app = s.shared->lock();
      EXPECT_EQ(app->storage.setup, setup);
      EXPECT_EQ(app->storage.picked_card, card);
      EXPECT_EQ(app->storage.picked_check, StoreVerdict::writable);
      EXPECT_EQ(app->storage.move.stage, MoveStage::ready);
      EXPECT_EQ(app->storage.move.checked_plan_clips, 4u);
    }
  }
}

TEST(CheckPicked, ADestinationChangedWithinTheProviderForgetsTheEarlierManifest) {
  Shared s(live_bucket);
  FakeJobs jobs;
  const auto manifest = s.paths.state / "move.manifest";
  ASSERT_TRUE(check(s.t, *s.shared, folder_form("/media/a/"), jobs).ok());
  testing::write_file(manifest, "clips/A/1\t4000000000\tcopied\n");
  ASSERT_TRUE(check(s.t, *s.shared, folder_form("/media/a/"), jobs).ok());
  EXPECT_TRUE(std::filesystem::exists(manifest)) << "the same folder keeps its manifest";
  ASSERT_TRUE(check(s.t, *s.shared, folder_form("/media/b"), jobs).ok());
  EXPECT_FALSE(std::filesystem::exists(manifest)) << "another folder starts afresh";

  Shared b(live_folder);
  FakeJobs bjobs;
  const auto bmanifest = b.paths.state / "move.manifest";
  ASSERT_TRUE(
      check(b.t, *b.shared, bucket_form("b2", "https://s3.b2.example", "one", "a", "s"), bjobs)
          .ok());
  testing::write_file(bmanifest, "clips/A/1\t4\tcopied\n");
  ASSERT_TRUE(
      check(b.t, *b.shared, bucket_form("b2", " https://s3.b2.example ", "one"), bjobs).ok());
  EXPECT_TRUE(std::filesystem::exists(bmanifest)) << "the same bucket keeps its manifest";
  ASSERT_TRUE(check(b.t, *b.shared, bucket_form("b2", "https://s3.b2.example", "two"), bjobs).ok());
  EXPECT_FALSE(std::filesystem::exists(bmanifest)) << "another bucket starts afresh";
  EXPECT_EQ(bjobs.run_keys.back(), "a") << "the next keys stay for the same provider";
}

TEST(CheckPicked, AMoveThatStartsDuringACheckIsLeftAlone) {
  // What happens while the check's server runs: Switch pressed on the earlier plan, the switch
  // made by the supervisor meanwhile, or Copy pressed.
  const struct {
    const char* what;
    void (*meanwhile)(App&);
    MoveStage stays;
  } cases[] = {
      {"Switch pressed", [](App& app) { (void)switch_store(app); }, MoveStage::waiting},
      {"switched already", [](App& app) { app.storage.move.stage = MoveStage::dark; },
       MoveStage::dark},
      {"Copy pressed", [](App& app) { app.storage.move.stage = MoveStage::copying; },
       MoveStage::copying},
  };
  for (const auto& c : cases) {
    for (const bool bucket : {false, true}) {
      Shared s(bucket ? live_folder : live_bucket);
      FakeJobs jobs;
      const CardForm form = bucket ? bucket_form("b2", "https://s3.b2.example", "one", "a", "s")
                                   : folder_form("/media/a");
      ASSERT_TRUE(check(s.t, *s.shared, form, jobs).ok()) << c.what;
      ASSERT_EQ(s.app().storage.move.stage, MoveStage::ready);
      // The same destination checked again; the move goes on while the server runs.
      jobs.meanwhile = [&] { c.meanwhile(*s.shared->lock()); };
      auto answer = check(s.t, *s.shared, form, jobs);
      ASSERT_TRUE(answer.ok()) << c.what << ": the state is answered";
      EXPECT_EQ(s.app().storage.move.stage, c.stays) << c.what << (bucket ? " (bucket)" : "");
      EXPECT_EQ(s.app().storage.picked_check, StoreVerdict::writable) << c.what;
      EXPECT_NE(s.log().find(bucket ? "storage: the check of Backblaze B2 was dropped: a move is "
                                      "under way"
                                    : "storage: the check of the folder was dropped: a move is "
                                      "under way"),
                std::string::npos)
          << c.what << "\n"
          << s.log();
    }
  }
}

TEST(CheckPicked, ACheckOfAnotherDestinationForgetsTheEarlierVerdictAtOnce) {
  Shared s(live_bucket);
  FakeJobs jobs;
  ASSERT_TRUE(check(s.t, *s.shared, folder_form("/media/a"), jobs).ok());
  {
    auto app = s.shared->lock();
    app->storage.move.stage = MoveStage::copied;
  }
  // While the new folder's check runs, nothing of the old folder is offered.
  std::string seen;
  jobs.meanwhile = [&] {
    auto app = s.shared->lock();
    seen = std::string(move_stage_word(app->storage.move.stage)) + "|" +
           checked_word(app->storage.picked_check) + "|" +
           checked_word(app->storage.folder_check.verdict);
  };
  jobs.probe.output = {"", "migrate: the live store is not set up\n", 1};
  auto answer = check(s.t, *s.shared, folder_form("/media/b"), jobs);
  EXPECT_EQ(seen, "none||");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "none|refused");

  // A bucket whose dry run is refused after its check said writable keeps the refusal.
  Shared b(live_folder);
  FakeJobs bjobs;
  bjobs.dry_run = {"", "opening the destination (s3): the bucket is read-only\n", 1};
  const auto refused =
      check(b.t, *b.shared, bucket_form("r2", "https://a.example", "b", "k", "s"), bjobs);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "opening the destination (s3): the bucket is read-only");
  EXPECT_EQ(b.app().storage.picked_check, StoreVerdict::refused);
  EXPECT_EQ(b.app().storage.folder_check.said,
            "opening the destination (s3): the bucket is read-only");
  EXPECT_EQ(b.app().storage.move.stage, MoveStage::none);
}

TEST(CheckPicked, NewKeysOrAnotherCardForgetTheEarlierVerdictWhenTheCheckStarts) {
  const CardForm first = bucket_form("other", "https://s3.lan", "one", "a", "s");
  const struct {
    const char* what;
    CardForm again;
    bool forgets;
  } cases[] = {
      {"a new access key", bucket_form("other", "https://s3.lan", "one", "a2", ""), true},
      {"a new secret key", bucket_form("other", "https://s3.lan", "one", "", "s2"), true},
      {"both keys new", bucket_form("other", "https://s3.lan", "one", "a2", "s2"), true},
      {"path style now",
       [&] {
         CardForm f = bucket_form("other", "https://s3.lan", "one");
         f.force_path_style = true;
         return f;
       }(),
       true},
      {"the same keys typed again", bucket_form("other", "https://s3.lan", "one", "a", "s"), false},
      {"nothing typed", bucket_form("other", " https://s3.lan ", "one"), false},
  };
  for (const auto& c : cases) {
    for (const bool dry_run_fails : {false, true}) {
      SCOPED_TRACE(std::string(c.what) +
                   (dry_run_fails ? ", the dry run fails" : ", the check fails"));
      Shared s(live_folder);
      FakeJobs jobs;
      ASSERT_EQ(check(s.t, *s.shared, first, jobs).value(), "ready|writable");
      std::string seen;
      PickedJobs failing = jobs.jobs();
      failing.doctor = [&](const AdminCommand&) -> Result<admin::DoctorReport> {
        auto app = s.shared->lock();
        seen = std::string(move_stage_word(app->storage.move.stage)) + "|" +
               checked_word(app->storage.picked_check);
        if (dry_run_fails) return jobs.doctor;
        return err(std::string("the server would not start"));
      };
      failing.run = [](const std::filesystem::path&, const std::vector<std::string>&,
                       platform::EnvMap, platform::HiddenRuns*) -> Result<platform::Output> {
        return err(std::string("the server would not start"));
      };
      auto answer = check_picked(*s.shared, c.again, failing, [](App&) { return std::string(); });
      ASSERT_FALSE(answer);
      EXPECT_EQ(seen, c.forgets ? "none|" : "ready|writable") << "what the check started from";
      auto app = s.shared->lock();
      if (c.forgets || dry_run_fails) {
        // No plan: Copy and Switch are offered on nothing that was not checked through.
        EXPECT_EQ(app->storage.move.stage, MoveStage::none);
        EXPECT_EQ(app->storage.move.checked_plan_clips, 0u);
      } else {
        EXPECT_EQ(app->storage.move.stage, MoveStage::ready) << "nothing new to check";
      }
      if (!dry_run_fails) {
        EXPECT_EQ(checked_word(app->storage.picked_check), c.forgets ? "" : "writable");
      }
    }
  }
}

TEST(CheckPicked, ABucketCardStoresTheTypedKeysChecksAndPlans) {
  Shared s(live_folder);
  FakeJobs jobs;
  auto answer =
      check(s.t, *s.shared,
            bucket_form("b2", " https://s3.eu.backblazeb2.com ", " mine ", " AK ", "SK"), jobs);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "ready|writable");
  EXPECT_EQ(s.stored(credentials::s3_access_next), "AK");
  EXPECT_EQ(s.stored(credentials::s3_secret_next), "SK");
  EXPECT_EQ(jobs.doctor_keys, std::vector<std::string>{"AK"});
  ASSERT_EQ(jobs.runs.size(), 1u);
  EXPECT_EQ(jobs.runs[0][4], "s3");
  EXPECT_EQ(jobs.runs[0].back(), "--dry-run");
  EXPECT_EQ(jobs.run_keys, std::vector<std::string>{"AK"});
  {
    auto app = s.shared->lock();
    EXPECT_EQ(app->storage.picked_card->endpoint, "https://s3.eu.backblazeb2.com");
    EXPECT_EQ(app->storage.picked_card->bucket, "mine");
  }
  const std::string log = s.log();
  const auto checking = log.find("storage: checking Backblaze B2");
  const auto is = log.find("storage: Backblaze B2 is writable");
  EXPECT_NE(checking, std::string::npos);
  EXPECT_LT(checking, is);
  EXPECT_EQ(log.find("AK"), std::string::npos);
  EXPECT_EQ(log.find("SK"), std::string::npos);
}

TEST(CheckPicked, BucketWordsOtherThanWritableRunNoDryRun) {
  const struct {
    const char* what;
    std::vector<admin::DoctorCheck> checks;
    std::string word;
  } cases[] = {
      {"a FAIL line decides",
       {{"bucket", "s3: ok", admin::CheckVerdict::ok},
        {"bucket", "s3: b is reachable but NOT writable: x", admin::CheckVerdict::fail}},
       "not writable"},
      {"no bucket line", {{"config", "ok", admin::CheckVerdict::ok}}, "unavailable"},
  };
  for (const auto& c : cases) {
    Shared s(live_folder);
    FakeJobs jobs;
    jobs.doctor.checks = c.checks;
    auto answer =
        check(s.t, *s.shared, bucket_form("r2", "https://a.example", "b", "k", "s"), jobs);
    ASSERT_TRUE(answer.ok()) << c.what;
    EXPECT_EQ(*answer, "none|" + c.word) << c.what;
    EXPECT_TRUE(jobs.runs.empty()) << c.what;
  }
  Shared s(live_folder);
  FakeJobs jobs;
  EXPECT_EQ(
      check(s.t, *s.shared, bucket_form("other", "HTTP://minio.lan", "b", "k", "s"), jobs).error(),
      "A plain-http bucket cannot serve a Pass name: the player would be blocked as mixed "
      "content. Use the bucket's https address.");
  EXPECT_EQ(check(s.t, *s.shared, bucket_form("other", "https://minio.lan", "b"), jobs).error(),
            "nothing is stored under Tessari/s3-access-next");
  EXPECT_TRUE(jobs.doctor_keys.empty());
}

}  // namespace
}  // namespace tessari::check_picked_test
