// Loading the window host's web part from its module beside the executable, on first use.
#pragma once

#include <filesystem>
#include <memory>

#include "core/result.hpp"
#include "src/host/window_part.hpp"

namespace tessari::host {

// The window module in the executable's own folder (never from a search path or the
// environment); none when the executable's folder cannot be read.
Result<std::filesystem::path> window_module_path();

// Gives the web engine the shared OpenGL context it wants before it is loaded (kept until the
// process ends); one that cannot be made has the engine draw without the GPU. GUI thread.
void prepare_web_engine();

// Loads `module` (once; it is never unloaded) and makes its part; the error says why not.
Result<std::unique_ptr<WindowPart>> load_window_part(const std::filesystem::path& module,
                                                     const WindowPartSetup& setup);

}  // namespace tessari::host
