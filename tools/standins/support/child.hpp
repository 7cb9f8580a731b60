// A child program of a stand-in: started with fork/exec, ended with SIGTERM and, after a grace
// time, SIGKILL. The child gets SIGTERM when its parent dies.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tessari::standin {

// Starts `program` with argv[0] = its path, then `args`, and exactly `env` ("NAME=value" entries).
// The child starts with the signal mask `mask`. Fails when the program cannot be executed.
Result<pid_t> start_child(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const sigset_t& mask);

// The exit code of a wait status: the code of a normal exit, 128 + N for signal N.
int exit_code_of(int wait_status);

// Sends SIGTERM, waits up to `grace_ms`, then SIGKILL; reaps the child. Gives its exit code.
int end_child(pid_t pid, int grace_ms);

}  // namespace tessari::standin
