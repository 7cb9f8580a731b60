// Answers to the host's dialogs given in place of the system's dialogs. The owner's program has
// none; the tests' build of the program answers them from files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessari::host {

struct DialogAnswers {
  // Answers the folder picker: (starting folder, title); none is a cancel. Run on the GUI thread.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& start,
                                                     const std::string& title)>
      folder;
  // Answers the save dialog: (starting folder, suggested file name, title, the filter as shown,
  // "{name} (*.{extension})"); none is a cancel. Run on the GUI thread.
  std::function<std::optional<std::filesystem::path>(
      const std::filesystem::path& start, const std::string& file_name, const std::string& title,
      const std::string& filter)>
      save;
};

}  // namespace tessari::host
