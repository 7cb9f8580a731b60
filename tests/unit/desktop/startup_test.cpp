/*
 * Tests the start-up pieces that run before the App exists. resolve_paths picks the data root and
 * the profile from environment variables and the executable's path, and make_app_folders creates
 * the folders under them. probe_gpu runs ffmpeg to judge the graphics card and logs the result.
 * initial_app turns a set of parts plus a GPU verdict into the first App, clearing leftovers of
 * interrupted storage work on the way. Parts supplies those parts as fakes in a temporary root,
 * making the folders before opening the log inside them.
 */
#include "core/desktop/startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/credentials/credential_cache.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/os_error.hpp"
#include "core/platform/fake_system_clock.hpp"
#include "core/platform/fake_system_probe.hpp"
#include "core/platform/system_theme.hpp"
#include "core/supervisor/status.hpp"
#include "core/supervisor/supervisor_cycle.hpp"
#include "support/cannot_run.hpp"
#include "support/eventually.hpp"
#include "support/fake_child_host.hpp"
#include "support/fake_keyring.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Returns only the permission bits, since the 07777 mask drops the file-type bits; a failed stat
// is recorded as a test failure and yields 0 from the zeroed struct.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ResolvePaths, TakesTheWindowsVariablesThenTheFallbacksOfThisSystem) {
  using Vars = std::map<std::string, std::string>;
  // The root prefers LOCALAPPDATA, then an absolute XDG_DATA_HOME, then HOME/.local/share, each
  // with Tessari appended; the profile prefers USERPROFILE, then an absolute HOME. For
  // HOME=/home/ana alone that gives root /home/ana/.local/share/Tessari and profile /home/ana. An
  // empty root marks a row whose profile field holds the expected error.
  struct Case {
    const char* what;
    Vars vars;
    const char* root;     // empty when an error is expected
    const char* profile;  // or the error text
  } cases[] = {
      {"both Windows variables",
       {{"LOCALAPPDATA", "/w/local"},
        {"USERPROFILE", "/w/me"},
        {"XDG_DATA_HOME", "/x"},
        {"HOME", "/h"}},
       "/w/local/Tessari",
       "/w/me"},
      {"XDG_DATA_HOME and HOME",
       {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}},
       "/x/data/Tessari",
       "/h"},
      {"HOME alone", {{"HOME", "/home/ana"}}, "/home/ana/.local/share/Tessari", "/home/ana"},
      {"a relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}},
       "/h/.local/share/Tessari",
       "/h"},
      {"an empty XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}},
       "/h/.local/share/Tessari",
       "/h"},
      {"LOCALAPPDATA with HOME for the profile",
       {{"LOCALAPPDATA", "/w/local"}, {"HOME", "/h"}},
       "/w/local/Tessari",
       "/h"},
      {"letters kept as given",
       {{"LOCALAPPDATA", "/Users/Zoë Ñúñez/AppData"}, {"USERPROFILE", "/Users/Zoë Ñúñez"}},
       "/Users/Zoë Ñúñez/AppData/Tessari",
       "/Users/Zoë Ñúñez"},
      {"nothing set",
       {},
       "",
       "LOCALAPPDATA is not set and HOME is not an absolute path; this app needs a home folder"},
      {"only USERPROFILE",
       {{"USERPROFILE", "/w/me"}},
       "",
       "LOCALAPPDATA is not set and HOME is not an absolute path; this app needs a home folder"},
      {"no profile anywhere",
       {{"LOCALAPPDATA", "/w/local"}},
       "",
       "USERPROFILE is not set and HOME is not an absolute path; this app needs a home folder"},
      {"a relative HOME is no profile",
       {{"LOCALAPPDATA", "/w/local"}, {"HOME", "h"}},
       "",
       "USERPROFILE is not set and HOME is not an absolute path; this app needs a home folder"},
  };
  for (const auto& c : cases) {
    const Vars vars = c.vars;
    // Behaves like getenv, returning a null pointer for an unset name; the pointers stay valid
    // because vars, a copy, lives for the whole iteration.
    auto env = [&vars](const char* name) -> const char* {
      auto found = vars.find(name);
      return found == vars.end() ? nullptr : found->second.c_str();
    };
    // The executable is /opt/tessari/app, so the install folder expected below is its parent,
    // /opt/tessari.
    auto paths = resolve_paths(env, [] { return Result<fs::path>(fs::path("/opt/tessari/app")); });
    if (*c.root == '\0') {
      ASSERT_FALSE(paths.ok()) << c.what;
      EXPECT_EQ(paths.error(), c.profile) << c.what;
      continue;
    }
    ASSERT_TRUE(paths.ok()) << c.what << ": " << paths.error();
    const fs::path root = c.root, profile = c.profile;
    // Five paths hang off the root, while capture_dir and downloads hang off the profile instead.
    EXPECT_EQ(paths->root, root) << c.what;
    EXPECT_EQ(paths->data, root / "data") << c.what;
    EXPECT_EQ(paths->scratch, root / "scratch") << c.what;
    EXPECT_EQ(paths->state, root / "state") << c.what;
    EXPECT_EQ(paths->logs, root / "logs") << c.what;
    EXPECT_EQ(paths->config_file, root / "config.json") << c.what;
    EXPECT_EQ(paths->capture_dir, profile / "Videos" / "tessari") << c.what;
    EXPECT_EQ(paths->downloads, profile / "Downloads") << c.what;
    EXPECT_EQ(paths->app_dir, fs::path("/opt/tessari")) << c.what;
  }
}

TEST(ResolvePaths, TheExecutablesErrorsEndIt) {
  // Every variable reads "/set", so only the executable can make resolution fail.
  auto env = [](const char*) -> const char* { return "/set"; };
  auto refused = resolve_paths(env, [] { return Result<fs::path>(err(os_error_text(EACCES))); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), os_error_text(EACCES));

  // Neither a bare name nor "/" yields a usable install folder, and both get the same error.
  for (const char* exe : {"tessari-desktop", "/"}) {
    auto no_folder = resolve_paths(env, [exe] { return Result<fs::path>(fs::path(exe)); });
    ASSERT_FALSE(no_folder.ok()) << exe;
    EXPECT_EQ(no_folder.error(), "the executable has no folder") << exe;
  }
}

TEST(ResolvePaths, TheInstallFolderIsThisProgramsFolder) {
  char buffer[4096];
  // readlink adds no terminating NUL, so the expected path is built from exactly n bytes.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  auto exe = running_executable();
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_EQ(*exe, fs::path(std::string(buffer, static_cast<std::size_t>(n))));
}

TEST(MakeAppFolders, MakesTheFiveFoldersWithAPrivateRoot) {
  TempDir temp;
  // paths_under builds every path from a local data folder, a profile and an install folder;
  // nothing is created yet.
  const Paths paths =
      paths_under(temp.path() / "local", temp.path() / "me", temp.path() / "install");
  ASSERT_TRUE(make_app_folders(paths).ok());
  for (const auto& folder :
       {paths.data, paths.scratch, paths.state, paths.logs, paths.capture_dir}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
  // A root created here gets 0700, owner only.
  EXPECT_EQ(mode_of(paths.root), 0700u);
  // Only the data folders are made: downloads, the install folder and the config file are not
  // created.
  EXPECT_FALSE(fs::exists(paths.downloads));
  EXPECT_FALSE(fs::exists(paths.app_dir));
  EXPECT_FALSE(fs::exists(paths.config_file));

  // A second start finds everything in place.
  write_file(paths.state / "credential.json", "{}");
  ASSERT_TRUE(make_app_folders(paths).ok());
  EXPECT_EQ(read_file(paths.state / "credential.json"), "{}");
}

TEST(MakeAppFolders, AnExistingRootKeepsItsRights) {
  TempDir temp;
  const Paths paths =
      paths_under(temp.path() / "local", temp.path() / "me", temp.path() / "install");
  // A root that already exists keeps the 0750 set below; the mode is applied only to a root this
  // call creates.
  fs::create_directories(paths.root);
  ::chmod(paths.root.c_str(), 0750);
  ASSERT_TRUE(make_app_folders(paths).ok());
  EXPECT_EQ(mode_of(paths.root), 0750u);
}

TEST(MakeAppFolders, StopsAtAFileWhereStateShouldBe) {
  TempDir temp;
  const Paths paths =
      paths_under(temp.path() / "local", temp.path() / "me", temp.path() / "install");
  fs::create_directories(paths.root);
  // A plain file sits where the state folder goes.
  write_file(paths.state, "not a folder");

  auto made = make_app_folders(paths);
  ASSERT_FALSE(made.ok());
  // Creation stops at the first failure. Data and scratch, made before state, exist; logs and the
  // capture folder, made after it, do not; the file is untouched.
  EXPECT_EQ(made.error(), "could not make the data folders: " + os_error_text(EEXIST));
  EXPECT_TRUE(fs::is_directory(paths.data));
  EXPECT_TRUE(fs::is_directory(paths.scratch));
  EXPECT_FALSE(fs::exists(paths.logs));
  EXPECT_FALSE(fs::exists(paths.capture_dir));
  EXPECT_EQ(read_file(paths.state), "not a folder");
}

TEST(MakeAppFolders, AProfileThatCannotBeWrittenStopsAtTheCaptureFolder) {
  TempDir temp;
  const Paths paths =
      paths_under(temp.path() / "local", temp.path() / "me", temp.path() / "install");
  // The profile is made read-only (0500), so creating Videos/tessari inside it fails.
  fs::create_directories(temp.path() / "me");
  ::chmod((temp.path() / "me").c_str(), 0500);
  // Root writes anywhere unless it drops the overrides.
  testing::WithoutFileOverrides plain_rights;
  ASSERT_TRUE(plain_rights.ok());
  auto made = make_app_folders(paths);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "could not make the data folders: " + os_error_text(EACCES));
  // logs was made before the capture folder failed, so the capture folder is the last one made.
  EXPECT_TRUE(fs::is_directory(paths.logs));
}

TEST(ProbeGpu, LogsTheVerdictsSentence) {
  struct Case {
    // listed says whether the fake ffmpeg output lists an NVENC encoder, and libraries says
    // whether the two NVIDIA library files exist in library_dir. The rows cover neither and both,
    // expecting verdicts 0 and 3.
    bool listed, libraries;
    platform::GpuVerdict verdict;
    const char* line;
  } cases[] = {
      {false, false, 0, "gpu: no NVIDIA card — this PC's processor does the encoding\n"},
      {true, true, 3, "gpu: NVIDIA NVENC — your card does the encoding\n"},
  };
  for (const auto& c : cases) {
    TempDir temp;
    const fs::path library_dir = temp.path() / "System32";
    fs::create_directories(library_dir);
    if (c.libraries) {
      write_file(library_dir / std::string(platform::cuda_library), "");
      write_file(library_dir / std::string(platform::nvenc_library), "");
    }
    auto log = logs::open_app_log(temp.path() / "logs");
    ASSERT_TRUE(log.ok());
    fs::path ran;
    const bool listed = c.listed;
    // The fake run records which program was asked for and answers with the h264_nvenc line only
    // when listed.
    auto run = [&ran, listed](const fs::path& program, const std::vector<std::string>&) {
      ran = program;
      return Result<platform::ProgramOutput>(platform::ProgramOutput{
          listed ? " V....D h264_nvenc           NVIDIA NVENC H.264 encoder\n" : "", 0});
    };
    EXPECT_EQ(probe_gpu(*log, temp.path() / "install", library_dir, run), c.verdict);
    // probe_gpu runs ffmpeg.exe from the install folder.
    EXPECT_EQ(ran, temp.path() / "install" / "ffmpeg.exe");
    // The log holds exactly the one verdict sentence, ending in a newline.
    EXPECT_EQ(read_file(temp.path() / "logs" / "tessari-app.log"), c.line);
  }
}

// Parts for the first App, made of fakes, in a temporary data root.
struct Parts {
  TempDir temp;
  Paths paths;
  // keyring and clock point into objects owned through parts; they stay valid after parts is moved
  // into an App, since only the owning pointers move.
  credentials::FakeKeyring* keyring = nullptr;
  platform::FakeSystemClock* clock = nullptr;
  App parts;
  // Defaults are verdict 0 and no built-in updates; tests override them before calling
  // initial_app.
  platform::GpuVerdict gpu_verdict = 0;
  bool updates_built_in = false;

  // The folders must exist before open_app_log opens the log in paths.logs.
  Parts() {
    paths = paths_under(temp.path() / "local", temp.path() / "me", temp.path() / "install");
    EXPECT_TRUE(make_app_folders(paths).ok());
    auto k = std::make_unique<credentials::FakeKeyring>();
    keyring = k.get();
    parts.credentials = std::make_unique<credentials::CredentialCache>(std::move(k));
    parts.children = std::make_unique<testing::FakeChildHost>();
    auto c = std::make_unique<platform::FakeSystemClock>();
    clock = c.get();
    parts.clock = std::move(c);
    parts.probe = std::make_unique<platform::FakeSystemProbe>();
    parts.theme = std::make_unique<platform::FixedSystemTheme>(0);
    parts.spawner = std::make_unique<platform::ProcessSpawner>();
    parts.paths = paths;
    auto log = logs::open_app_log(paths.logs);
    EXPECT_TRUE(log.ok());
    if (log) parts.log = std::move(log).value();
  }
  void store(std::string_view entry, std::string_view value) {
    (void)parts.credentials->set(entry, SecretString(value));
  }
};

// True only for a lookup that succeeds with a non-zero length; a failing keyring counts as nothing
// stored.
bool stored(App& app, std::string_view entry) {
  auto len = app.credentials->len(entry);
  return len.ok() && *len > 0;
}

TEST(InitialApp, HoldsThePartsAndTheFirstValues) {
  Parts p;
  p.parts.config.discord.account = "clips";
  p.parts.config.port = 9001;
  p.gpu_verdict = platform::nvenc_verdict;
  p.updates_built_in = true;
  p.store(credentials::pass_token, "tsp_0123456789abcdefghij");
  const auto* clock = p.clock;

  // p.parts is moved into initial_app, so later checks go through app or through the saved clock
  // pointer.
  App app = initial_app(std::move(p.parts), p.gpu_verdict, p.updates_built_in);

  EXPECT_EQ(app.clock.get(), clock);
  EXPECT_TRUE(app.children && app.probe && app.theme && app.spawner && app.credentials);
  EXPECT_EQ(app.config.port, 9001);
  EXPECT_EQ(app.paths.state, p.paths.state);
  EXPECT_TRUE(app.pass.has_token);
  // Parts fixes the system theme at 0, which initial_app reads as dark.
  EXPECT_TRUE(app.dark_theme);
  // With the NVENC verdict, both encoders get the cuda hardware acceleration and the count of
  // logical processors.
  const platform::EncoderFacts nvenc{"cuda", platform::logical_processors()};
  EXPECT_EQ(app.gpu.encoder, nvenc);
  EXPECT_EQ(app.gpu.admin_encoder, nvenc);
  EXPECT_EQ(app.gpu.verdict, platform::nvenc_verdict);
  EXPECT_TRUE(app.update.built_in);
  EXPECT_EQ(app.capture.account, "clips");
  EXPECT_FALSE(app.supervision.wanted);
  EXPECT_EQ(app.supervision.stop, StopPhase::none);
  EXPECT_EQ(app.supervision.server, ChildRecord{});
  EXPECT_EQ(app.supervision.connector, ChildRecord{});
  // These timing values come from initial_app itself, while the port above passes through from the
  // config.
  EXPECT_EQ(app.supervision.timing.crash_limit, 5u);
  EXPECT_EQ(app.supervision.timing.server_stop_ms, 40000u);

  // The log it was given is the one it writes to.
  ASSERT_TRUE(app.log.is_open());
  ASSERT_TRUE(logs::write_log(app.log, "tessari: starting").ok());
  EXPECT_EQ(read_file(p.paths.logs / "tessari-app.log"), "tessari: starting\n");
}

TEST(InitialApp, WithoutNvencNeitherEncoderHasHardwareAcceleration) {
  // Verdicts other than the NVENC one, here 0 to 2, leave hwaccel unset on both encoders.
  for (platform::GpuVerdict verdict : {0, 1, 2}) {
    Parts p;
    p.gpu_verdict = verdict;
    App app = initial_app(std::move(p.parts), p.gpu_verdict, p.updates_built_in);
    EXPECT_FALSE(app.gpu.encoder.hwaccel.has_value()) << int(verdict);
    EXPECT_FALSE(app.gpu.admin_encoder.hwaccel.has_value()) << int(verdict);
    EXPECT_EQ(app.gpu.verdict, verdict);
    // The Parts defaults also leave updates not built in and the capture account empty.
    EXPECT_FALSE(app.update.built_in);
    EXPECT_EQ(app.capture.account, "");
  }
}

TEST(InitialApp, RemovesTheLeftoversOfInterruptedStorageWork) {
  Parts p;
  // Six entries are stored, and only the two *_next ones count as leftovers.
  for (const std::string_view entry :
       {credentials::s3_access_next, credentials::s3_secret_next, credentials::s3_access,
        credentials::s3_secret, credentials::s3_access_kept, credentials::pass_token}) {
    p.store(entry, "value");
  }
  // The move and copy markers are leftovers; credential.json and update-brake are not, and must
  // survive.
  for (const char* marker : {"move.manifest", "move.stop", "copy.manifest", "copy.stop",
                             "credential.json", "update-brake"}) {
    write_file(p.paths.state / marker, "x");
  }

  App app = initial_app(std::move(p.parts), p.gpu_verdict, p.updates_built_in);

  EXPECT_FALSE(stored(app, credentials::s3_access_next));
  EXPECT_FALSE(stored(app, credentials::s3_secret_next));
  for (const std::string_view kept : {credentials::s3_access, credentials::s3_secret,
                                      credentials::s3_access_kept, credentials::pass_token}) {
    EXPECT_TRUE(stored(app, kept)) << kept;
  }
  for (const char* gone : {"move.manifest", "move.stop", "copy.manifest", "copy.stop"}) {
    EXPECT_FALSE(fs::exists(p.paths.state / gone)) << gone;
  }
  EXPECT_TRUE(fs::exists(p.paths.state / "credential.json"));
  EXPECT_TRUE(fs::exists(p.paths.state / "update-brake"));
}

TEST(InitialApp, AsksForTheGpuVerdictOnlyAfterTheKeyringAndTheTheme) {
  // So that a probe started before it runs beside the keyring's answers.
  Parts p;
  p.store(credentials::s3_access_next, "value");
  credentials::CredentialStore* credentials = p.parts.credentials.get();
  bool asked = false;
  // Here the verdict is a callable that initial_app calls during construction; it checks that the
  // *_next leftover is already gone by then.
  App app = initial_app(
      std::move(p.parts),
      [&] {
        asked = true;
        auto left = credentials->len(credentials::s3_access_next);
        EXPECT_TRUE(left.ok() && *left == 0) << "the leftovers are gone before the verdict";
        return platform::nvenc_verdict;
      },
      false);
  EXPECT_TRUE(asked);
  EXPECT_EQ(app.gpu.verdict, platform::nvenc_verdict);
}

TEST(InitialApp, AMissingCompanionProgramIsReportedFromTheStartAndWhenTheFilesChange) {
  // A fresh box: no settings, no Pass token, so nothing is started.
  Parts p;
  const fs::path install = p.paths.app_dir;
  fs::create_directories(install);
  // Only the server and cloudflared are installed, leaving three companion programs missing.
  for (const char* present : {"tessari-server.exe", "cloudflared.exe"}) {
    write_file(install / present, "x");
  }
  const std::string add_a_bucket = "Add a bucket: the endpoint, its name and a key pair.";
  App app = initial_app(std::move(p.parts), p.gpu_verdict, p.updates_built_in);
  // The missing programs are named in one sentence, in a fixed order, ahead of the bucket hint.
  EXPECT_EQ(build_ui_state(app).problems,
            (std::vector<std::string>{"This build is missing tessari-pass-edge.exe, ffmpeg.exe, "
                                      "ffprobe.exe — reinstall Tessari.",
                                      add_a_bucket}));
  EXPECT_EQ(status_view(app).code, StatusCode::missing_parts);

  // Reinstalled: a cycle sees it (the folder's watch hears of it a moment after the change)
  // and tells the page.
  for (const char* added : {"tessari-pass-edge.exe", "ffmpeg.exe", "ffprobe.exe"}) {
    write_file(install / added, "x");
  }
  auto changed = [](const std::vector<RoundAction>& actions) {
    return std::any_of(actions.begin(), actions.end(),
                       [](const RoundAction& a) { return a.kind == RoundAction::Kind::changed; });
  };
  // eventually repeats the round until the folder watch has reported the change and the problems
  // shrink to the bucket hint.
  EXPECT_TRUE(testing::eventually([&] {
    supervise_round(app);
    return build_ui_state(app).problems == std::vector<std::string>{add_a_bucket};
  }));
  EXPECT_EQ(status_view(app).code, StatusCode::not_set_up);

  // One taken away again.
  fs::remove(install / "ffprobe.exe");
  // After the removal, the test waits until a round reports a changed action.
  EXPECT_TRUE(testing::eventually([&] { return changed(supervise_round(app)); }));
  EXPECT_EQ(build_ui_state(app).problems,
            (std::vector<std::string>{"This build is missing ffprobe.exe — reinstall Tessari.",
                                      add_a_bucket}));
  EXPECT_FALSE(app.supervision.wanted) << "only the report changes; nothing is started";
}

TEST(InitialApp, ALockedKeyringOrAMissingStateFolderStopsNothing) {
  Parts p;
  // The keyring reports a failure and the state folder is gone, yet initial_app still returns an
  // App.
  p.keyring->failure = credentials::keyring_failure("the keyring is locked");
  fs::remove_all(p.paths.state);
  App app = initial_app(std::move(p.parts), p.gpu_verdict, p.updates_built_in);
  // A failed token lookup reads as no token.
  EXPECT_FALSE(app.pass.has_token);
  EXPECT_EQ(app.paths.state, p.paths.state);
}

}  // namespace
}  // namespace tessari
