// Start-up's two steps around the window host: before it, the children are armed and started;
// once its event loop is up, the setup step shows the settings window, applies keep-awake,
// builds the tray and starts the threads.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/platform/quit_event.hpp"
#include "core/result.hpp"
#include "core/state/app.hpp"
#include "core/state/gui_host.hpp"
#include "core/state/update_window.hpp"

namespace tessari {

// Starts `body` on a thread of its own that is never joined; throws std::system_error when the
// system refuses the thread.
using ThreadStart = std::function<void(std::string_view name, std::function<void()> body)>;

// A detached std::thread.
void start_detached(std::string_view name, std::function<void()> body);

// What the early step settled for the setup step.
struct EarlyStart {
  // The settings window opens: the box is not ready to run, or it is and opens shown.
  bool show_window = true;
  // The window an update that arrived asks for.
  std::optional<update::UpdateWindow> update_window;
};

// The step before the window host, under one hold of the App lock: settles an update that
// arrived, arms the children when the settings let them run and takes the supervisor's first
// round, which starts what is due. Needs no GUI, so the server starts while the window host is
// still being made; the round's only actions are its log lines and the first snapshot, which
// the setup step's tray shows.
EarlyStart start_early(SharedApp& shared);

// The setup step. Without a system tray the window opens whatever "Open hidden" says, and a
// second start's request (through `quit_event`) shows it. `quit_event` is the event start-up
// created (null when it could not); it must live as long as the process. Each thread's body logs
// an exception that escapes it. An error (the tray's icon or a refused thread) ends the program.
Status setup_app(SharedApp& shared, GuiHost& gui, platform::QuitEvent* quit_event,
                 const EarlyStart& early, const ThreadStart& start = start_detached);

}  // namespace tessari
