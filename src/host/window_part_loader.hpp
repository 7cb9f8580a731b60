// Loading the window host's web part from its module beside the executable, on first use.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "src/host/window_part.hpp"

namespace tessari::host {

// The window module in the executable's own folder (never from a search path or the
// environment); none when the executable's folder cannot be read.
Result<std::filesystem::path> window_module_path();

// The web engine's switches (QTWEBENGINE_CHROMIUM_FLAGS) with `feature` added to their
// disabled features: to the list of a --disable-features switch they hold, else as a switch.
std::string with_disabled_feature(std::string_view flags, std::string_view feature);

// The web engine's switches with the Blink setting `name` at `value`: in the list of the
// --blink-settings switch they hold (replacing the setting when it is there), else as a switch.
std::string with_blink_setting(std::string_view flags, std::string_view name,
                               std::string_view value);

// Has the pages prefer the dark (or light) scheme, in the switches the engine reads when its
// first page is made; a later call changes nothing the engine shows. It only replaces the value
// of the variable set_web_engine_switches set before any thread started (the environment's table
// stays where it is for threads that read it): call it after that, on the GUI thread.
void set_web_engine_scheme(bool dark);

// Turns off the web engine's compression of page strings it has not read for a while (a page
// that asks for its state every few seconds has them compressed and read back each time), in
// the switches the engine reads when it starts. Writes the environment: call it before any
// thread starts.
void set_web_engine_switches();

// Gives the web engine the shared OpenGL context it wants before it is loaded (kept until the
// process ends); one that cannot be made has the engine draw without the GPU. GUI thread.
void prepare_web_engine();

// Loads `module` (once; it is never unloaded) and makes its part; the error says why not.
Result<std::unique_ptr<WindowPart>> load_window_part(const std::filesystem::path& module,
                                                     const WindowPartSetup& setup);

}  // namespace tessari::host
