// AdminCommand: what the supervisor needs to run the server's "admin" command lines itself
// (program, admin environment or the reason it is missing, working folder), taken from App.
#pragma once

#include <filesystem>
#include <string>

#include "core/platform/env.hpp"
#include "core/result.hpp"

namespace tessari {

// App's header reaches this one through the update state; the declaration breaks the circle.
struct App;

struct AdminCommand {
  std::filesystem::path program;              // tessari-server.exe in the install folder
  Result<platform::EnvMap, std::string> env;  // the admin environment, or the EnvError's text
  std::filesystem::path working_folder;       // the scratch folder
};

// Built from the locked App: its settings, folders, credential store and admin encoder facts.
// It carries no arguments; the caller adds them.
AdminCommand server_admin_command(App& app);

}  // namespace tessari
