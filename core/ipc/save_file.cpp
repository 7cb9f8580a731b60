// The save dialog's job.
#include "core/ipc/save_file.hpp"

#include "core/ipc/pick_folder.hpp"

namespace tessari {

std::optional<std::filesystem::path> save_file(GuiHost& gui, const SaveRequest& request) {
  try {
    auto answer = gui.save_file(request.start, request.file_name, request.title,
                                request.filter_name, request.extension);
    if (!answer) return std::nullopt;
    return local_folder(answer->native());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tessari
