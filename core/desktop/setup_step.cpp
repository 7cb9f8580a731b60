// The setup step and its background threads.
#include "core/desktop/setup_step.hpp"

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/desktop/supervisor_thread.hpp"
#include "core/desktop/tray_menu.hpp"
#include "core/platform/thread_name.hpp"
#include "core/state/app_ops.hpp"
#include "core/supervisor/quit_watcher.hpp"
#include "core/supervisor/status.hpp"
#include "core/supervisor/status_poller.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/supervisor/supervisor_cycle.hpp"
#include "core/update/update_at_start.hpp"
#include "core/update/update_install.hpp"

namespace tessari {

namespace {

// A thread body that logs what escapes it instead of ending the process.
std::function<void()> guarded(SharedApp& shared, std::string_view name,
                              std::function<void()> body) {
  return [&shared, name = std::string(name), body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      auto app = shared.lock();
      log_line(*app, "tessari: the " + name + " thread failed: " + e.what());
    } catch (...) {
      auto app = shared.lock();
      log_line(*app, "tessari: the " + name + " thread failed");
    }
  };
}

}  // namespace

void start_detached(std::string_view name, std::function<void()> body) {
  std::thread([name = std::string(name), body = std::move(body)] {
    platform::name_this_thread(name);
    body();
  }).detach();
}

EarlyStart start_early(SharedApp& shared) {
  EarlyStart early;
  auto app = shared.lock();
  early.update_window = update::settle_update_at_start(*app, app->clock->clock_unix_ms());
  const bool ready = ready_to_run(*app);
  if (ready || secret_present(*app, credentials::pass_token)) {
    start_children(*app);
    (void)supervise_round(*app);
  }
  early.show_window = !(ready && app->config.open_hidden);
  return early;
}

Status setup_app(SharedApp& shared, GuiHost& gui, platform::QuitEvent* quit_event,
                 const EarlyStart& early, const ThreadStart& start) {
  StatusView view;
  bool dark = false;
  // Without a system tray the icon shows nowhere: the window is the way in, whatever "Open
  // hidden" says, and a second start shows it.
  const bool no_tray = !gui.tray_available();
  {
    auto app = shared.lock();
    if (no_tray) log_line(*app, "tray: no system tray on this desktop; the window opens at start");
    // Its answer is not looked at, and a refusal is not logged.
    if (app->config.keep_awake) gui.request_keep_awake(true, KeepAwakeRefusal::not_logged);
    if (early.show_window || no_tray) gui.show_main_window();
    view = status_view(*app);
    dark = app->dark_theme;
  }
  if (quit_event != nullptr) {
    quit_event->on_show_request([&gui] { gui.show_main_window_without_tray(); });
  }

  if (early.update_window) update::open_update_window(gui, *early.update_window, dark);
  if (Status tray = build_tray(gui, view); !tray) return tray;

  struct Thread {
    std::string_view name;
    std::function<void()> body;
  };
  std::vector<Thread> threads;
  if (quit_event != nullptr) {
    threads.push_back(
        {"quit watcher", [&shared, quit_event] { watch_quit_event(shared, *quit_event); }});
  }
  // Shared by the two threads, which outlive this step.
  auto poller = std::make_shared<PollerBell>();
  threads.push_back(
      {"status poller", [&shared, &gui, poller] { poll_status(shared, gui, *poller); }});
  threads.push_back(
      {"supervisor", [&shared, &gui, poller] { supervisor_thread(shared, gui, poller); }});
  for (auto& thread : threads) {
    try {
      start(thread.name, guarded(shared, thread.name, std::move(thread.body)));
    } catch (const std::system_error& e) {
      return err("could not start the " + std::string(thread.name) + " thread: " + e.what());
    }
  }
  return {};
}

}  // namespace tessari
