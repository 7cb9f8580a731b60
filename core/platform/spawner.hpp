// Spawner: starts a long hidden program and hands back a Run whose output lines arrive
// while it runs (the storage move passes). ProcessSpawner is its implementation on this system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/env.hpp"
#include "core/result.hpp"

namespace tessari::platform {

// One program started by a Spawner, owned by whoever started it and used by one thread.
// Dropping it ends a program that still runs (exit code 1) and waits for that end.
class Run {
 public:
  virtual ~Run() = default;

  // Diagnostic text form: "Run { child, out, err, readers }" with their values.
  virtual std::string describe() const = 0;
  // Every standard-output line received so far, oldest first, taken out. Never waits.
  virtual std::vector<std::string> run_take_stdout() = 0;
  // The same for standard error.
  virtual std::vector<std::string> run_take_stderr() = 0;
  // Without waiting: none while the program runs; once it ended, its exit code, after every
  // line of it has reached the queues, or after a short grace when a process it left behind
  // keeps its output open (lines that come later may be lost). -1 when the system cannot tell.
  virtual std::optional<std::int32_t> run_try_wait() = 0;
};

class Spawner {
 public:
  virtual ~Spawner() = default;

  // Diagnostic text form.
  virtual std::string describe() const { return "Spawner"; }
  // Starts `program` as run_hidden does (standard input the null device, inside the job) and
  // returns at once. The error is the system's error of starting.
  virtual Result<std::unique_ptr<Run>> spawn_hidden(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const EnvMap& env) = 0;
};

class ProcessSpawner final : public Spawner {
 public:
  Result<std::unique_ptr<Run>> spawn_hidden(const std::filesystem::path& program,
                                            const std::vector<std::string>& args,
                                            const EnvMap& env) override;
};

}  // namespace tessari::platform
