// Hidden program runs: run a program to its end with a cleared environment (the passed-on
// system variables plus the caller's) inside the application's job, and collect its output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/env.hpp"
#include "core/platform/hidden_runs.hpp"
#include "core/result.hpp"
#include "core/text/secret.hpp"

namespace tessari::platform {

// The result of a finished hidden run.
struct Output {
  // The whole standard output, UTF-8 with each invalid sequence replaced by U+FFFD.
  std::string stdout;
  // The same for standard error.
  std::string stderr;
  // The exit code: its own on a normal exit, 128+N after signal N, 1 after our own kill.
  std::int32_t code = 0;
};

// The most bytes kept of each output of a hidden run.
inline constexpr std::size_t hidden_output_cap = 16 * 1024 * 1024;

// Runs `program` (a full path) with `args` and the variables of `env` (see env.hpp), standard
// input the null device, and blocks until it has ended, reading both outputs at the same time.
// There is no time-out. The run is listed in `runs` while it runs (none: not listed). The error is
// the system's error of starting, reading or waiting; or, when an output grows past
// hidden_output_cap, "{file name} wrote more than 16 MiB of output, so it was ended", after its
// process group was killed.
Result<Output> run_hidden(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const EnvMap& env,
                          HiddenRuns* runs);

// The same, with `input` written whole to standard input, which is then closed. A failing write
// (the program ended or closed its input) ends the writing silently.
Result<Output> run_hidden_with_input(const std::filesystem::path& program,
                                     const std::vector<std::string>& args, const EnvMap& env,
                                     const SecretString& input, HiddenRuns* runs);

}  // namespace tessari::platform
