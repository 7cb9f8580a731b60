// A hidden run whose standard output is a secret (a minted token): the output is kept only in a
// SecretString, never in a buffer that is freed unwiped, and only up to a limit.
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

struct SecretOutput {
  // Standard output exactly as printed; empty when it went past the limit.
  SecretString stdout;
  // Standard error, UTF-8 with each invalid sequence replaced; at most its first 64 KiB.
  std::string stderr;
  std::int32_t code = 0;
  // Standard output went past the limit: the program's group was killed and nothing was kept.
  bool over_limit = false;
};

// Runs `program` as run_hidden does (standard input the null device, inside the job), keeping
// at most `limit` bytes of standard output, listed in `runs`. The error is the system's error of
// starting, reading or waiting.
Result<SecretOutput> run_hidden_secret(const std::filesystem::path& program,
                                       const std::vector<std::string>& args, const EnvMap& env,
                                       std::size_t limit, HiddenRuns* runs);

}  // namespace tessari::platform
