// Start-up before the window host: the folders from the environment, their creation, the GPU
// probe's log line, the leftovers of interrupted storage work and the first App.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "core/config/config.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/logs/app_log.hpp"
#include "core/platform/env.hpp"
#include "core/platform/gpu_probe.hpp"
#include "core/result.hpp"
#include "core/state/app.hpp"

namespace tessari {

// The full path of the running executable, or the system's error text.
using ExecutableLookup = std::function<Result<std::filesystem::path>()>;

// The executable from /proc/self/exe.
Result<std::filesystem::path> running_executable();

// The folders: the data root from LOCALAPPDATA, else $XDG_DATA_HOME, else $HOME/.local/share;
// the profile from USERPROFILE, else $HOME; the install folder is the executable's folder.
// XDG_DATA_HOME and HOME count only when they are absolute. The error is the sentence that
// ends start-up.
Result<Paths> resolve_paths(const platform::EnvLookup& env, const ExecutableLookup& executable);
// The same from the process environment and /proc/self/exe.
Result<Paths> resolve_paths();

// Creates data, scratch, state, logs and capture_dir in that order, each with its missing
// parents; the data root, when made here, only for the user (0700). Stops at the first failure:
// "could not make the data folders: " and the system's text.
Status make_app_folders(const Paths& paths);

// Runs the encoder probe on the ffmpeg beside the program and writes "gpu: {text}" to the log.
platform::GpuVerdict probe_gpu(logs::Log& log, const std::filesystem::path& app_dir,
                               const std::filesystem::path& library_dir,
                               const platform::ProgramRunner& run);
platform::GpuVerdict probe_gpu(logs::Log& log, const std::filesystem::path& app_dir);
// The same on a thread of its own, so that start-up goes on meanwhile; `log` must stay where it
// is until the answer was taken.
std::future<platform::GpuVerdict> start_gpu_probe(logs::Log& log,
                                                  const std::filesystem::path& app_dir);

// Removes what interrupted storage work left behind: the next-store keys and the move and copy
// markers in `state`. Every error is ignored.
void remove_leftovers(credentials::CredentialStore& credentials,
                      const std::filesystem::path& state);

// True when the update key built into the program is filled in.
bool update_key_built_in();

// An App holding this system's services: the child table, the clock, the probe, the credential
// store, the theme and the spawner. Its settings, folders and log are the caller's to fill.
App system_app();

// App with its first values (whether a Pass token is stored, the theme, the encoder facts of
// the GPU verdict for serving and for admin runs, the capture account from the settings,
// whether updates are built in), after the leftovers of interrupted storage work were removed.
App initial_app(App app, platform::GpuVerdict gpu_verdict, bool updates_built_in);
// The same, asking for the verdict only once the keyring and the theme were asked, so that a
// running probe goes on meanwhile.
App initial_app(App app, const std::function<platform::GpuVerdict()>& gpu_verdict,
                bool updates_built_in);

}  // namespace tessari
