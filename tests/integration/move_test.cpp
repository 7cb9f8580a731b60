// Moving the clips with the stand-in server's real migrate pass: a folder home copied into a
// bucket (kept as a folder under the stand-in's bucket root) and switched, then back into a
// folder; a folder check past what is planted at its probe's name; failed clips, the stop file,
// unknown options and a crash; the restore run; and the application killed with SIGKILL during
// a copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/desktop/startup.hpp"
#include "core/platform/spawner.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/check_picked.hpp"
#include "core/storage/move_clips.hpp"
#include "core/storage/restore_store.hpp"
#include "core/storage/switch_store.hpp"
#include "platform/process_support.hpp"
#include "support/eventually.hpp"
#include "support/planted_names.hpp"
#include "support/read_file.hpp"
#include "support/test_app.hpp"

// Declares the process environment; the killed-app test copies it for the victim process it
// spawns.
extern char** environ;

namespace tessari::move_integration_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;

// When this variable is set, this test program runs as the victim instead of the tests; its value
// is the folder the victim builds its StandinBox under.
constexpr const char* victim_variable = "TESSARI_MOVE_VICTIM_ROOT";
const std::string b2_endpoint = "https://s3.eu.backblazeb2.com";

// The clips of the live folder: key → bytes.
std::map<std::string, std::string> clip_files() {
  // Three clip folders (Ab1, Cd2, Ef3) and one file outside clips/; the sizes add up to 30000 + 10
  // + 50000 + 20000 + 5 = 100015 bytes.
  return {{"clips/Ab1/video.mp4", std::string(30000, 'a')},
          {"clips/Ab1/thumb.jpg", std::string(10, 't')},
          {"clips/Cd2/video.mp4", std::string(50000, 'c')},
          {"clips/Ef3/video.mp4", std::string(20000, 'e')},
          {"other/notes.txt", "notes"}};
}

void write_files(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [key, bytes] : files) {
    // The parent folders come first, so that nested keys such as clips/Ab1/video.mp4 can be
    // written.
    fs::create_directories((root / key).parent_path());
    testing::write_file(root / key, bytes);
  }
}

// Every file of `files` is under `root` with its bytes; the missing or different ones.
std::vector<std::string> missing_under(const fs::path& root,
                                       const std::map<std::string, std::string>& files) {
  std::vector<std::string> missing;
  for (const auto& [key, bytes] : files) {
    // A key counts as missing when its file is absent or its bytes differ; an empty result means
    // every file arrived whole.
    if (!fs::exists(root / key) || testing::read_file(root / key) != bytes) missing.push_back(key);
  }
  return missing;
}

// An App on a folder store whose install folder holds the stand-in server, with a real
// spawner, a clock whose wall time lies ahead (files made now are old to it) and the stand-in's
// buckets under a folder of the test.
struct StandinBox {
  testing::TempDir temp{"tessari-move-test"};
  fs::path live;
  fs::path buckets;
  Paths paths;
  std::unique_ptr<testing::TestApp> t = std::make_unique<testing::TestApp>();
  std::unique_ptr<SharedApp> shared;

  // An empty `root` puts the box under its own temp folder; the victim passes the root the parent
  // test watches, so both processes see the same live folder.
  explicit StandinBox(const fs::path& root = {}) {
    const fs::path base = root.empty() ? temp.path() : root;
    live = base / "live";
    buckets = base / "buckets";
    App& app = t->app;
    app.config.storage.provider = Provider::local;
    app.config.storage.dir = live.string();
    app.config.name = "box";
    app.spawner = std::make_unique<platform::ProcessSpawner>();
    // The clock is 600000 ms (ten minutes) ahead of wall time, so the clips written below look ten
    // minutes old to the App.
    t->clock->unix_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count()) +
        600000;
    fs::copy_file(fs::path(TESSARI_STANDINS_DIR) / "tessari-server.exe",
                  app.paths.app_dir / "tessari-server.exe");
    // The paths are copied out before `app` is moved into the SharedApp, so control() and log()
    // can still reach the folders afterwards.
    paths = app.paths;
    write_files(live, clip_files());
    // Writes a control file with empty migrate options, so the default pass runs until a test
    // rewrites it.
    control(json::object());
    shared = std::make_unique<SharedApp>(std::move(app));
  }

  void control(const json& migrate, const json& restore = json::object()) {
    json c = {{"bucket_root", buckets.string()},
              {"admin", {{"storage migrate", migrate}, {"restore", restore}}}};
    testing::write_file(paths.app_dir / "tessari-server.control.json", c.dump());
  }
  fs::path bucket(const std::string& name) const {
    return buckets / "s3.eu.backblazeb2.com" / name;
  }
  MoveStage stage() { return shared->lock()->storage.move.stage; }
  // Runs the supervisor's move step until the stage is `want`.
  bool drive_to(MoveStage want, std::chrono::milliseconds limit = testing::wait_limit) {
    // Each attempt runs one advance_move step and then compares the stage, so the loop stops at
    // the first step that reaches `want`; false means the limit ran out.
    const MoveAsking ask = real_move_asking();
    return eventually(
        [&] {
          advance_move(*shared, ask);
          return stage() == want;
        },
        limit);
  }
  Result<std::string> check(const CardForm& form, const PickedJobs& jobs = real_picked_jobs()) {
    // The answer is the move stage's word after the check, e.g. "ready" after a good dry run.
    return check_picked(*shared, form, jobs, [](App& app) {
      return std::string(move_stage_word(app.storage.move.stage));
    });
  }
  Status act(Status (*what)(App&)) {
    // The App lock is held for the whole action.
    auto app = shared->lock();
    return what(*app);
  }
  void ask_switch() {
    auto app = shared->lock();
    ASSERT_TRUE(switch_store(*app));
  }
  std::string log() const { return testing::read_file(paths.logs / "tessari-app.log"); }
};

CardForm b2_card(const std::string& bucket, std::string access = {}, std::string secret = {}) {
  CardForm f;
  f.provider = "b2";
  f.endpoint = b2_endpoint;
  f.bucket = bucket;
  f.access_key = SecretString(access);
  f.secret_key = SecretString(secret);
  return f;
}

TEST(MoveWithTheStandin, AFolderHomeMovesIntoABucketAndBackIntoAFolder) {
  StandinBox box;
  const auto files = clip_files();
  // The check is a dry run: it plans 3 clips and leaves the bucket without a clips folder.
  auto checked = box.check(b2_card("mine", "B2-ACCESS", "B2-SECRET"));
  ASSERT_TRUE(checked.ok()) << checked.error();
  EXPECT_EQ(*checked, "ready");
  EXPECT_EQ(box.shared->lock()->storage.move.checked_plan_clips, 3u);
  EXPECT_FALSE(fs::exists(box.bucket("mine") / "clips")) << "a dry run copies nothing";

  ASSERT_TRUE(box.act(start_move).ok());
  ASSERT_TRUE(box.drive_to(MoveStage::copied)) << box.log();
  EXPECT_EQ(missing_under(box.bucket("mine"), files), std::vector<std::string>{});
  // After the copy both sides hold every file, and the manifest stays in the state folder until
  // the switch.
  EXPECT_EQ(missing_under(box.live, files), std::vector<std::string>{}) << "a copy deletes nothing";
  EXPECT_TRUE(fs::exists(box.paths.state / "move.manifest"));

  box.ask_switch();
  // The switch takes the move to dark; the settings then name the bucket and record the 3 clips
  // and their "local" origin.
  ASSERT_TRUE(box.drive_to(MoveStage::dark)) << box.log();
  {
    auto app = box.shared->lock();
    EXPECT_EQ(app->config.storage.provider, Provider::b2);
    EXPECT_EQ(app->config.storage.bucket, "mine");
    EXPECT_EQ(app->config.last_move.clips, 3u);
    EXPECT_EQ(app->config.last_move.from, "local");
  }
  {
    auto app = box.shared->lock();
    auto current = app->credentials->get(credentials::s3_access);
    ASSERT_TRUE(current && *current);
    EXPECT_EQ((**current).expose(), "B2-ACCESS");
    // The next-key slot reads back empty (the outer check passes, the inner value is empty), while
    // the current slot holds the card's access key.
    auto next = app->credentials->get(credentials::s3_access_next);
    EXPECT_TRUE(next && !*next);
  }
  auto saved = load_config(box.paths.config_file);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->storage.provider, Provider::b2);
  EXPECT_FALSE(fs::exists(box.paths.state / "move.manifest"));
  const std::string log = box.log();
  EXPECT_NE(log.find("storage: switched; restarting on s3"), std::string::npos);
  // Neither key of the card may reach the log.
  EXPECT_EQ(log.find("B2-ACCESS"), std::string::npos);
  EXPECT_EQ(log.find("B2-SECRET"), std::string::npos);

  // Back home into a folder: the bucket is the live store now.
  {
    auto app = box.shared->lock();
    // The stage and the picked card are set by hand so that a new check runs with the bucket as
    // the live store.
    app->storage.move.stage = MoveStage::switched;
    app->storage.picked_card.reset();
  }
  const fs::path home = box.temp.path() / "home again";
  CardForm folder;
  folder.provider = "local";
  folder.folder = home.string();
  auto back = box.check(folder);
  ASSERT_TRUE(back.ok()) << back.error();
  {
    auto app = box.shared->lock();
    EXPECT_EQ(app->storage.picked_check, StoreVerdict::writable);
    // The folder must hold 100015 bytes, the sum of all five files including other/notes.txt.
    EXPECT_EQ(app->storage.folder_check.needed, 100015u);
    EXPECT_TRUE(app->storage.folder_check.free);
  }
  ASSERT_TRUE(box.act(start_move).ok());
  ASSERT_TRUE(box.drive_to(MoveStage::copied)) << box.log();
  EXPECT_EQ(missing_under(home, files), std::vector<std::string>{});
  EXPECT_EQ(missing_under(box.bucket("mine"), files), std::vector<std::string>{});
  box.ask_switch();
  ASSERT_TRUE(box.drive_to(MoveStage::dark)) << box.log();
  auto app = box.shared->lock();
  EXPECT_EQ(app->config.storage.provider, Provider::local);
  // Moving back into a folder keeps the bucket's settings and its secret in the kept slot.
  ASSERT_TRUE(app->config.kept);
  EXPECT_EQ(app->config.kept->bucket, "mine");
  auto kept = app->credentials->get(credentials::s3_secret_kept);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((**kept).expose(), "B2-SECRET");
}

// Checks a folder card while `plant` sits at the name the probe draws first.
void check_folder_past_plant(testing::Plant plant) {
  // With a bucket live, a folder is checked while `plant` sits at the name the probe tries first.
  StandinBox box;
  {
    // A folder card is checked while a bucket is the live store.
    auto app = box.shared->lock();
    app->config.storage.provider = Provider::b2;
    app->config.storage.endpoint = b2_endpoint;
    app->config.storage.bucket = "mine";
    ASSERT_TRUE(app->credentials->set(credentials::s3_access, SecretString("B2-ACCESS")));
    ASSERT_TRUE(app->credentials->set(credentials::s3_secret, SecretString("B2-SECRET")));
  }
  const fs::path picked = box.temp.path() / "picked";
  fs::create_directories(picked);
  const testing::PlantedScene scene(plant, picked / ".tessari-probe.taken",
                                    box.temp.path() / "owners-file");
  PickedJobs jobs = real_picked_jobs();
  // The names are drawn in the order "taken", then "fresh", so the probe meets the plant first and
  // has to go on to the next name.
  jobs.probe_folder = [](const Storage& card, const fs::path& program, const fs::path& state,
                         platform::EnvMap env, platform::HiddenRuns* runs) {
    return probe_picked_folder_job(card, program, state, std::move(env), runs,
                                   testing::draw_names({"taken", "fresh"}));
  };
  CardForm folder;
  folder.provider = "local";
  folder.folder = picked.string();
  // bounded gives an empty result if the check is still running after 20 s.
  const auto checked =
      scene.bounded(std::chrono::seconds(20), [&] { return box.check(folder, jobs); });
  ASSERT_TRUE(checked) << "the check was still blocked on the probe's name";
  ASSERT_TRUE(checked->ok()) << checked->error();
  EXPECT_EQ(box.shared->lock()->storage.picked_check, StoreVerdict::writable);
  // An empty changed() means the plant was left as it was.
  EXPECT_EQ(scene.changed(), "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(picked)) {
    names.push_back(entry.path().filename().string());
  }
  // Only the plant is left, so the probe removed the file it made under its second name.
  EXPECT_EQ(names, std::vector<std::string>{".tessari-probe.taken"}) << "the probe file stayed";
}

TEST(MoveWithTheStandin, AFolderCheckPassesOverWhatIsPlantedAtItsProbesName) {
  for (const testing::Plant plant : testing::every_plant) {
    SCOPED_TRACE(testing::plant_word(plant));
    check_folder_past_plant(plant);
  }
}

TEST(MoveWithTheStandin, PassesThatDoNotFinish) {
  const struct {
    const char* what;
    json migrate;
    MoveStage stage;
  } cases[] = {
      {"a failing clip",
       {{"fail_clips", {"Cd2"}}, {"fail_reason", "the bucket said no."}},
       MoveStage::incomplete},
      {"unknown options", {{"unknown_options", true}}, MoveStage::unavailable},
      {"a crash", {{"crash_after", 1}}, MoveStage::stopped},
      {"errors after the last line",
       {{"stderr_lines", {"flag provided but not defined: -manifest"}}, {"exit_code", 2}},
       MoveStage::unavailable},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh box, so no control file or stage carries over from the one before.
    StandinBox box;
    ASSERT_TRUE(box.check(b2_card("mine", "a", "s")).ok()) << c.what;
    box.control(c.migrate);
    ASSERT_TRUE(box.act(start_move).ok()) << c.what;
    EXPECT_TRUE(box.drive_to(c.stage)) << c.what << "\n" << box.log();
    // Whatever the outcome, the live folder still holds every clip.
    EXPECT_EQ(missing_under(box.live, clip_files()), std::vector<std::string>{}) << c.what;
    if (c.stage == MoveStage::incomplete) {
      auto app = box.shared->lock();
      EXPECT_TRUE(app->storage.move.pass.failed_clip_set.contains("Cd2"));
      EXPECT_EQ(app->storage.move.pass.first_failure, "the bucket said no.");
      // Cd2 fails, yet Ab1 was still copied, and the failure reason is recorded.
      EXPECT_TRUE(fs::exists(box.bucket("mine") / "clips/Ab1/video.mp4"));
    }
  }

  StandinBox slow;
  ASSERT_TRUE(slow.check(b2_card("mine", "a", "s")).ok());
  // Slow enough for the stop to come before the last clip on a busy machine.
  slow.control({{"delay_ms", testing::patient(std::chrono::milliseconds(400)).count()}});
  ASSERT_TRUE(slow.act(start_move).ok());
  const MoveAsking ask = real_move_asking();
  ASSERT_TRUE(eventually([&] {
    advance_move(*slow.shared, ask);
    // The move is driven until some bytes are copied, so the stop lands partway through the pass.
    return bytes_so_far(slow.shared->lock()->storage.move.pass) > 0;
  }));
  ASSERT_TRUE(slow.act(stop_move).ok());
  EXPECT_TRUE(slow.drive_to(MoveStage::stopped)) << slow.log();
  // The pass's end reason shows the stop came through the stop file.
  EXPECT_EQ(slow.shared->lock()->storage.move.pass.end->reason, "stop-file");
}

std::string restored_word(const Result<std::string>& answer) {
  // A successful answer gives its word, and an error gives "error: " followed by its text.
  return answer ? *answer : "error: " + answer.error();
}

TEST(MoveWithTheStandin, APassWhoseChildKeepsItsOutputOpenEndsWithoutFreezingTheApp) {
  StandinBox box;
  ASSERT_TRUE(box.check(b2_card("mine", "B2-ACCESS", "B2-SECRET")).ok());
  // The server's pass leaves a child behind that holds its output open long after it ended.
  const fs::path grandchild = box.temp.path() / "grandchild";
  const fs::path server = box.paths.app_dir / "tessari-server.exe";
  fs::remove(server);
  // The script prints a plan line and a done line, then leaves a sleep running in the background
  // and writes its pid to the grandchild file; the sleep still holds the output open.
  testing::write_file(server,
                      "#!/bin/sh\n"
                      "echo 'migrate: plan clips=1 objects=1 bytes=1'\n"
                      "echo 'migrate: done copied=1 skipped=0 failed=0'\n"
                      "/bin/sleep 120 & echo $! > '" +
                          grandchild.string() + "'\n");
  // Makes the script executable so that the App can run it.
  fs::permissions(server, fs::perms::owner_all);
  ASSERT_TRUE(box.act(start_move).ok());

  // The supervisor's step runs on a thread of its own; the test keeps taking the App lock.
  std::atomic<bool> copied = false;
  std::thread supervisor([&] { copied = box.drive_to(MoveStage::copied); });
  std::atomic<bool> locked_meanwhile = true;
  // Each attempt tries the lock from a separate task; if the lock is not free within 10 s, the
  // test records that and kills the grandchild, so that the waiting ends.
  const bool ended = eventually([&] {
    if (!locked_meanwhile) return true;
    auto lock = std::async(std::launch::async, [&] { (void)box.shared->lock(); });
    if (lock.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      locked_meanwhile = false;
      // The child goes, so that whatever waits for it ends and the lock comes free.
      if (auto pid = platform::testing::read_pid(grandchild)) kill(*pid, SIGKILL);
    }
    return copied.load();
  });
  // The grandchild is killed again in any case, so that the sleep does not outlive the test.
  if (auto pid = platform::testing::read_pid(grandchild)) kill(*pid, SIGKILL);
  supervisor.join();
  EXPECT_TRUE(locked_meanwhile) << "the App lock was held while the pass's readers were awaited";
  EXPECT_TRUE(ended && copied) << box.log();
  EXPECT_NE(box.log().find("storage: move: migrate: done copied=1 skipped=0 failed=0"),
            std::string::npos);
}

TEST(MoveWithTheStandin, TheRestoreRun) {
  StandinBox box;
  // One admin command is built for the box and reused for every restore run.
  auto command = admin_command(*box.shared);
  ASSERT_TRUE(command.ok());
  EXPECT_EQ(restored_word(restore_job(*command)), "restored");
  // Blank lines are skipped and spaces are trimmed: the only other line becomes the error text.
  box.control(json::object(), {{"stdout_lines", {"", "  nothing to restore  "}}});
  EXPECT_EQ(restore_job(*command).error(), "nothing to restore");
  box.control(json::object(), {{"stdout_lines", json::array()}});
  // With no output and exit 0 the error names the exit code; when stderr has text and the exit is
  // 1, that text becomes the error.
  EXPECT_EQ(restore_job(*command).error(), "the command failed (exit 0)");
  box.control(
      json::object(),
      {{"stdout_lines", json::array()}, {"stderr_lines", {"no snapshot"}}, {"exit_code", 1}});
  EXPECT_EQ(restore_job(*command).error(), "no snapshot");
  box.control(json::object(), {{"stdout_lines", {"  restored: 12 clips"}}});
  EXPECT_EQ(restored_word(restore_job(*command)), "restored");
}

// The application in a process of its own: a slow copy to a bucket, its supervisor's move step
// running, until the test kills it.
[[noreturn]] void run_victim(const fs::path& root) {
  // A test that gave up early must not leave its application behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before the prctl took effect, the process already belongs to pid 1, and it
  // exits at once.
  if (getppid() == 1) _exit(2);
  StandinBox box(root);
  (void)save_config(box.paths.config_file, box.shared->lock()->config);
  // A 2000 ms delay keeps the copy going long enough for the test to kill it partway through.
  box.control({{"delay_ms", 2000}});
  if (!box.check(b2_card("mine", "a", "s")).ok()) _exit(3);
  if (!box.act(start_move).ok()) _exit(4);
  // Written after start_move succeeds; the file holds the config path, so the parent test can find
  // the victim's folders.
  testing::write_file(root / "copying", box.paths.config_file.string());
  const MoveAsking ask = real_move_asking();
  // Steps the move every 100 ms until the test kills this process.
  for (;;) {
    advance_move(*box.shared, ask);
    usleep(100000);
  }
}

// Runs before main in each process: in the victim, run_victim never returns; in the test process
// it is false.
const bool victim_mode = [] {
  if (const char* root = std::getenv(victim_variable)) run_victim(root);
  return false;
}();

TEST(MoveWithTheStandin, AnAppKilledDuringACopyLeavesNoPassAndLosesNothing) {
  ASSERT_FALSE(victim_mode);
  testing::TempDir root("tessari-move-victim");
  std::vector<std::string> env_text;
  // The victim gets this process's environment plus the victim variable, which points at `root`.
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(victim_variable) + "=" + root.path().string());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The victim is this same test binary, started again.
  const std::string self = fs::read_symlink("/proc/self/exe");
  char* const argv[] = {const_cast<char*>(self.c_str()), nullptr};
  pid_t victim = -1;
  ASSERT_EQ(posix_spawn(&victim, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  // On any early return the reaper kills and reaps the victim.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } reaper{victim};

  // The victim writes the file in place: it is there before its text.
  fs::path config_file;
  ASSERT_TRUE(eventually([&] {
    config_file = testing::read_file(root.path() / "copying");
    return !config_file.empty();
  }));
  // The install folder is found from the config file's place in the victim's folders.
  const fs::path install = config_file.parent_path().parent_path().parent_path() / "install";
  // The pass's pid, from the stand-in's record of its runs.
  std::optional<pid_t> pass;
  ASSERT_TRUE(eventually([&] {
    std::istringstream records(testing::read_file(install / "tessari-server.record.jsonl"));
    for (std::string line; std::getline(records, line);) {
      const json r = json::parse(line, nullptr, false);
      if (r.is_object() && r["args"].size() == 9 && r["args"][2] == "migrate") {
        pass = r["pid"].get<pid_t>();
      }
    }
    return pass.has_value();
  })) << install;
  // Signal 0 only checks that the pass exists.
  ASSERT_EQ(kill(*pass, 0), 0) << "the pass runs";
  const std::string config_before = testing::read_file(config_file);

  ASSERT_EQ(kill(victim, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(victim, &status, 0), victim);
  // With the victim reaped, the reaper's pid is cleared, so its destructor does not signal a pid
  // that may have been reused.
  reaper.pid = 0;
  // The pass must end with the application that started it.
  EXPECT_TRUE(
      eventually([&] { return platform::testing::pid_gone(*pass); }, std::chrono::seconds(5)))
      << "the pass outlived the application";

  // The next start: the settings still name the old store, which holds every clip.
  auto config = load_config(config_file);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->storage.provider, Provider::local);
  // The settings file is byte for byte as it was before the kill.
  EXPECT_EQ(testing::read_file(config_file), config_before);
  EXPECT_EQ(missing_under(root.path() / "live", clip_files()), std::vector<std::string>{});
  const fs::path state = config_file.parent_path() / "state";
  testing::TestApp next;
  // A new App's start clears the manifest and the stop file from the victim's state folder.
  remove_leftovers(*next.app.credentials, state);
  EXPECT_FALSE(fs::exists(state / "move.manifest"));
  EXPECT_FALSE(fs::exists(state / "move.stop"));
  // Removes the folder that holds the victim's install, which lies outside `root`.
  fs::remove_all(install.parent_path());
}

}  // namespace
}  // namespace tessari::move_integration_test
