// GuiHost: what the shared state and the background threads ask of the window host. The Qt
// host implements it by posting to the GUI thread; tests use a recording fake.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tessari {

// The tray icon and its menu, registered by the setup step. Its lock is taken only while the
// App lock is not held; it remembers what was last given to the update item and the icon.
class TrayHandles {
 public:
  virtual ~TrayHandles() = default;

  virtual void set_tooltip(const std::string& text) = 0;
  // Sets the text and enabled flag of the menu item with that id.
  virtual void set_item(std::string_view id, const std::string& text, bool enabled) = 0;
  virtual void set_item_text(std::string_view id, const std::string& text) = 0;
  // Sets the icon image of that name; false when its image could not be decoded.
  virtual bool set_icon(const std::string& name) = 0;

  std::mutex mutex;
  std::string update_text;
  bool update_enabled = false;
  std::string icon_name;
};

// Whether the host logs the system's refusal of a keep-awake request.
enum class KeepAwakeRefusal { logged, not_logged };

class GuiHost {
 public:
  virtual ~GuiHost() = default;

  // Sends an event with a JSON payload to the pages; a failure is dropped.
  virtual void emit_event(const std::string& name, const std::string& payload_json) = 0;
  // Shows a desktop notification; a failure is dropped.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Asks for (true) or withdraws (false) the keep-awake state, on the GUI thread. Never waits;
  // a refusal is logged there when `refusal` says so.
  virtual void request_keep_awake(bool on, KeepAwakeRefusal refusal) = 0;
  // Asks the event loop to end with the exit code; false when the host refused.
  virtual bool end_event_loop(int exit_code) = 0;
  // Runs the host's clean-up (the tray and the windows go) on the GUI thread, waiting for it when
  // called from another thread, and ends the process with the exit code.
  virtual void exit_process(int exit_code) = 0;
  // Runs the host's clean-up as exit_process does, then starts the program again with its own
  // arguments in place of this process; when that fails, the process ends with exit code 1.
  virtual void restart_process() = 0;
  // The tray, once the setup step registered it; null before.
  virtual TrayHandles* tray() { return nullptr; }

  // The main window ("main"): shown and raised, or hidden. Posted; never waited for.
  virtual void show_main_window() {}
  virtual void hide_main_window() {}
  // Whether the desktop has a system tray to show the tray icon in. GUI thread.
  virtual bool tray_available() { return true; }
  // Shows the main window when the desktop has no system tray (the window is then the only
  // way in); with one it does nothing. Posted; never waited for.
  virtual void show_main_window_without_tray() {}
  // Creates or points the update window ("update") at update.html#{fragment} and shows it; with
  // `dark` its background is the dark one. Posted; failures are dropped.
  virtual void open_update_window(const std::string& /*fragment*/, bool /*dark*/) {}
  virtual void close_update_window() {}
  // The system opener: a web address in the default browser, a folder in the file manager, a
  // file in its default program. Never through a shell.
  virtual Status open_url(const std::string& /*url*/) { return err("the opener is not available"); }
  virtual Status open_path(const std::filesystem::path& /*path*/) {
    return err("the opener is not available");
  }
  // The native folder picker, starting in `start`, titled `title`: the chosen folder or none.
  // Blocks until the owner answers; never call it on the GUI thread or with the App lock held.
  virtual std::optional<std::filesystem::path> pick_folder(const std::filesystem::path& /*start*/,
                                                           const std::string& /*title*/) {
    return std::nullopt;
  }
  // The native save dialog titled `title`, opened in `start` with `file_name` suggested and one
  // filter (`filter_name`, the files ending ".{extension}"): the chosen path or none. Blocks
  // like pick_folder, with the same rules.
  virtual std::optional<std::filesystem::path> save_file(const std::filesystem::path& /*start*/,
                                                         const std::string& /*file_name*/,
                                                         const std::string& /*title*/,
                                                         const std::string& /*filter_name*/,
                                                         const std::string& /*extension*/) {
    return std::nullopt;
  }
};

}  // namespace tessari
