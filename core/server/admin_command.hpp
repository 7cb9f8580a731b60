// AdminCommand: what an admin run of the server needs besides its words: the program, the
// admin environment, the folder the server works in and the App's list of hidden runs.
#pragma once

#include <filesystem>
#include <memory>

#include "core/platform/env.hpp"
#include "core/platform/hidden_runs.hpp"

namespace tessari {

struct AdminCommand {
  std::filesystem::path program;           // tessari-server.exe in the install folder
  platform::EnvMap env;                    // the admin environment
  std::filesystem::path working_folder{};  // the scratch folder
  // The runs are listed here, so that the App's quit ends them; none: not listed.
  std::shared_ptr<platform::HiddenRuns> runs{};
};

}  // namespace tessari
