// The frame every stand-in runs in: its name, its folder, its control file and its record,
// with the exit codes the stand-ins share.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/standins/support/control.hpp"

namespace tessari::standin {

// Exit code of a stand-in that refuses its command line or its environment.
inline constexpr int refused_exit_code = 65;
// Exit code of a stand-in whose control file is broken or that failed in an unexpected way.
inline constexpr int broken_exit_code = 70;

struct Standin {
  std::string name;  // "ffmpeg": the control and record files are named after it
  std::filesystem::path folder;
  Control control;
  int argc = 0;
  char** argv = nullptr;

  std::string program() const { return name + ".exe"; }
  // argv[1..]
  std::vector<std::string> args() const;
  // Appends this run's record line; a failure is reported on standard error only.
  void record(std::optional<std::size_t> stdin_bytes = std::nullopt) const;
  // Prints "{program}: {message}" on standard error.
  void complain(std::string_view message) const;
};

// Ignores SIGPIPE, finds the folder, loads the control file and runs `body`. A broken control
// file or an exception ends the program with broken_exit_code and a line on standard error.
int standin_main(std::string_view name, int argc, char** argv, int (*body)(Standin&));

// Reads standard input to its end and gives the number of bytes; the bytes are dropped.
std::size_t drain_stdin();

}  // namespace tessari::standin
