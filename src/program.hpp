// The desktop program from its arguments to its exit code, and what a build may add to it: the
// owner's program adds nothing (src/main.cpp); the tests' build adds the tests' hooks.
#pragma once

#include <functional>

#include "core/state/storage_state.hpp"
#include "src/host/dialog_answers.hpp"

namespace tessari {

struct ProgramHooks {
  // Changes the bucket set-up's provider hosts once start-up has made App.
  std::function<void(ProviderHosts&)> provider_hosts;
  // Answers the host's dialogs in place of the system's.
  host::DialogAnswers dialogs;
};

// Everything the program does: a quit request, or start-up and the event loop. Answers the exit
// code.
int run_program(int argc, char** argv, const ProgramHooks& hooks);

}  // namespace tessari
