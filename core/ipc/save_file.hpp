// The native save dialog for commands. It blocks the calling runtime worker; never call it on
// the GUI thread or with the App lock held.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/state/gui_host.hpp"

namespace tessari {

// What a save dialog asks.
struct SaveRequest {
  std::filesystem::path start;  // the folder it opens in
  std::string file_name;        // the name it suggests
  std::string title;
  std::string filter_name;  // its one filter: this name, the files ending ".{extension}"
  std::string extension;
};

// Shows the dialog; the chosen path turned into a local path (see local_folder), or none when
// the owner cancelled, the answer is not a local path, or the dialog failed.
std::optional<std::filesystem::path> save_file(GuiHost& gui, const SaveRequest& request);

}  // namespace tessari
