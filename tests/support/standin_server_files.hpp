// The stand-in server's files beside its program: the control file that scripts its admin
// commands, and the record of its runs, one JSON object a line.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/read_file.hpp"

namespace tessari::testing {

// Scripts the admin commands of the stand-in server installed in `folder`.
inline void write_server_admin_control(const std::filesystem::path& folder,
                                       const nlohmann::json& admin) {
  std::ofstream(folder / "tessari-server.control.json") << nlohmann::json{{"admin", admin}}.dump();
}

// The runs the stand-in server installed in `folder` recorded so far.
inline std::vector<nlohmann::json> server_runs(const std::filesystem::path& folder) {
  std::vector<nlohmann::json> out;
  std::istringstream lines(read_file(folder / "tessari-server.record.jsonl"));
  for (std::string line; std::getline(lines, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

}  // namespace tessari::testing
