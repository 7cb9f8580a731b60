// The Qt window host: event loop, the main and update windows (their web views and the page
// bridge come from the window module), the tray icon and menu, dialogs, the opener and
// notifications.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/ipc/dispatch.hpp"
#include "core/state/app.hpp"
#include "core/state/gui_host.hpp"
#include "src/host/dialog_answers.hpp"
#include "src/host/engine_switches.hpp"

namespace tessari::host {

struct HostSetup {
  SharedApp* shared = nullptr;
  // Builds the command handler once the host (its GuiHost) exists.
  std::function<std::unique_ptr<CommandDispatcher>(GuiHost&)> make_dispatcher;
  // The setup step, run once on the GUI thread when the event loop is up. It builds the tray
  // (through GuiHost::tray()) and starts the threads. An error ends the program.
  std::function<Status(GuiHost&)> setup;
  // The tray menu handler, on the GUI thread, with the id of the chosen item.
  std::function<void(GuiHost&, const std::string& item_id)> on_menu;
  // The update window was closed by the owner (GUI thread).
  std::function<void()> on_update_window_closed;
  bool updates_built_in = false;
  // Says why the program could not start; used when the window system fails while the
  // application object is made, after which the process ends with exit code 1.
  std::function<void(std::string_view error)> could_not_start;
  // Answers to the dialogs in place of the system's; empty: the dialogs.
  DialogAnswers dialogs;
};

// Builds the host and runs its event loop, with the application object on `arguments` (which
// also carry the web engine's switches); answers the loop's exit code, or an error text when the
// host could not be built (no display among them).
Result<int> run_window_host(EngineArguments& arguments, HostSetup setup);

}  // namespace tessari::host
