// Start-up's folders, GPU line, leftovers and first App.
#include "core/desktop/startup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <string>
#include <system_error>
#include <utility>

#include "core/build_settings.hpp"
#include "core/credentials/credential_cache.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/credentials/real_value.hpp"
#include "core/os_error.hpp"
#include "core/platform/child_table.hpp"
#include "core/platform/spawner.hpp"
#include "core/platform/system_clock.hpp"
#include "core/platform/system_probe.hpp"
#include "core/platform/system_theme.hpp"
#include "core/server/companion_programs.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/save_storage.hpp"

namespace tessari {

namespace fs = std::filesystem;

namespace {

// A fallback variable's value when it is set to an absolute path.
const char* absolute(const platform::EnvLookup& env, const char* name) {
  const char* value = env(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

// Makes `folder` and its missing parents; `private_root`, when this makes it, gets 0700.
// Answers 0 or the errno of the failure.
int make_folder_tree(const fs::path& folder, const fs::path& private_root) {
  if (folder.empty()) return ENOENT;
  const mode_t mode = folder == private_root ? 0700 : 0777;
  if (::mkdir(folder.c_str(), mode) == 0) return 0;
  int error = errno;
  if (error == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
    if (const int parent = make_folder_tree(folder.parent_path(), private_root); parent != 0) {
      return parent;
    }
    if (::mkdir(folder.c_str(), mode) == 0) return 0;
    error = errno;
  }
  if (error == EEXIST) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  }
  return error;
}

}  // namespace

Result<fs::path> running_executable() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return err(os_error_text(error.value()));
  return exe;
}

Result<Paths> resolve_paths(const platform::EnvLookup& env, const ExecutableLookup& executable) {
  fs::path local;
  if (const char* value = env("LOCALAPPDATA")) {
    local = value;
  } else if (const char* xdg = absolute(env, "XDG_DATA_HOME")) {
    local = xdg;
  } else if (const char* home = absolute(env, "HOME")) {
    local = fs::path(home) / ".local" / "share";
  } else {
    return err(
        "LOCALAPPDATA is not set and HOME is not an absolute path; this app needs a home folder");
  }

  fs::path profile;
  if (const char* value = env("USERPROFILE")) {
    profile = value;
  } else if (const char* home = absolute(env, "HOME")) {
    profile = home;
  } else {
    return err(
        "USERPROFILE is not set and HOME is not an absolute path; this app needs a home folder");
  }

  auto exe = executable();
  if (!exe) return err(std::move(exe).error());
  if (!exe->has_parent_path() || exe->parent_path() == *exe) {
    return err("the executable has no folder");
  }
  return paths_under(local, profile, exe->parent_path());
}

Result<Paths> resolve_paths() {
  return resolve_paths([](const char* name) { return std::getenv(name); }, running_executable);
}

Status make_app_folders(const Paths& paths) {
  for (const fs::path* folder :
       {&paths.data, &paths.scratch, &paths.state, &paths.logs, &paths.capture_dir}) {
    if (const int error = make_folder_tree(*folder, paths.root); error != 0) {
      return err("could not make the data folders: " + os_error_text(error));
    }
  }
  return {};
}

platform::GpuVerdict probe_gpu(logs::Log& log, const fs::path& app_dir, const fs::path& library_dir,
                               const platform::ProgramRunner& run) {
  const platform::GpuVerdict verdict =
      platform::detect_nvenc(app_dir / ffmpeg_program, library_dir, run);
  (void)logs::write_log(log, "gpu: " + std::string(platform::gpu_verdict_text(verdict)));
  return verdict;
}

platform::GpuVerdict probe_gpu(logs::Log& log, const fs::path& app_dir) {
  return probe_gpu(log, app_dir, platform::gpu_library_dir(), platform::hidden_program_runner());
}

std::future<platform::GpuVerdict> start_gpu_probe(logs::Log& log, const fs::path& app_dir) {
  try {
    return std::async(std::launch::async, [&log, app_dir] { return probe_gpu(log, app_dir); });
  } catch (const std::system_error&) {
    // No thread for it: the probe runs here.
    std::promise<platform::GpuVerdict> verdict;
    verdict.set_value(probe_gpu(log, app_dir));
    return verdict.get_future();
  }
}

void remove_leftovers(credentials::CredentialStore& credentials, const fs::path& state) {
  for (const std::string_view entry : {credentials::s3_access_next, credentials::s3_secret_next})
    (void)credentials.remove(entry);
  for (const char* marker : {"move.manifest", "move.stop", "copy.manifest", "copy.stop"}) {
    std::error_code ignored;
    fs::remove(state / marker, ignored);
  }
}

bool update_key_built_in() {
  return credentials::is_real_value(build::update_key);
}

App system_app() {
  App app;
  app.children = std::make_unique<platform::ChildTable>();
  app.clock = std::make_unique<platform::LinuxSystemClock>();
  app.probe = std::make_unique<platform::LinuxSystemProbe>();
  app.credentials = credentials::new_credential_cache();
  app.theme = std::make_unique<platform::PortalSystemTheme>();
  app.spawner = std::make_unique<platform::ProcessSpawner>();
  return app;
}

App initial_app(App app, platform::GpuVerdict gpu_verdict, bool updates_built_in) {
  return initial_app(
      std::move(app), [gpu_verdict] { return gpu_verdict; }, updates_built_in);
}

App initial_app(App app, const std::function<platform::GpuVerdict()>& gpu_verdict,
                bool updates_built_in) {
  remove_leftovers(*app.credentials, app.paths.state);
  app.pass.has_token = secret_present(app, credentials::pass_token);
  app.dark_theme = app.theme->theme_is_dark();
  const platform::GpuVerdict verdict = gpu_verdict();
  const platform::EncoderFacts encoder = platform::encoder_facts(verdict);
  app.gpu = GpuFacts{verdict, encoder, encoder};
  app.capture.account = app.config.discord.account;
  if (app.config.storage.provider == Provider::local) {
    app.storage.live_folder_missing = folder_missing(app.config.storage.dir);
  }
  app.update.built_in = updates_built_in;
  // Reported from the start, before anything is started.
  app.supervision.missing_programs = look_for_companion_programs(
      app.supervision.companion_watch, app.paths.app_dir, app.clock->clock_unix_ms());
  return app;
}

}  // namespace tessari
