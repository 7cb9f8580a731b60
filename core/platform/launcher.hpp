// The start of every program the application runs itself: one long-lived launcher thread is
// the parent of them all, so that their parent-death signal fires only when the app ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/env.hpp"
#include "core/platform/process.hpp"
#include "core/platform/unique_fd.hpp"
#include "core/result.hpp"

namespace tessari::platform {

struct LaunchRequest {
  enum class Stream { Null, Pipe };

  // The full path of the program; it is also its argv[0]. No search in PATH.
  std::filesystem::path program;
  // The arguments after argv[0], handed over exactly.
  std::vector<std::string> args;
  // The whole environment (see env.hpp); must outlive the call.
  const EnvBlock* env = nullptr;
  // None: the application's current folder.
  std::optional<std::filesystem::path> working_folder;
  Stream stdin_mode = Stream::Null;
  Stream stdout_mode = Stream::Null;
  Stream stderr_mode = Stream::Null;
  // Killed with SIGKILL when the application ends (parent-death signal). False only for
  // programs that must outlive the app.
  bool die_with_app = true;
  // Started at a nice value 10 above the application's.
  bool below_normal_priority = false;
};

// A started program and the application's ends of its pipes (those asked for as Pipe).
// The program leads a process group of its own.
struct Launched {
  Process process;
  UniqueFd stdin_write;
  UniqueFd stdout_read;
  UniqueFd stderr_read;
};

// Starts the program through the launcher thread and waits for its answer. The error is the
// system's (a missing program gives "No such file or directory (os error 2)").
Result<Launched> launch(const LaunchRequest& request);

// The layer's one-time process settings: SIGPIPE ignored in the application (a program that
// closed its input must not end the app), and the launcher thread. Called by launch(); a
// failure stays for the rest of the process.
Status init_launcher();

}  // namespace tessari::platform
