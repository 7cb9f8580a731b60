// QtHost: the GuiHost of the desktop program: the "main" and "update" windows (their web views
// come from the web part, loaded when a window is first shown), the tray, keep-awake,
// notifications, the opener and the folder picker. Built and used on the GUI thread; its GuiHost
// calls may come from any thread.
#pragma once

#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ipc/dispatch.hpp"
#include "core/state/app.hpp"
#include "core/state/gui_host.hpp"
#include "src/host/dialog_answers.hpp"
#include "src/host/qt_tray.hpp"
#include "src/host/window_part.hpp"

class QObject;
class QWidget;

namespace tessari::host {

class HostWindow;
class KeepAwake;

using MakeWindowPart = std::function<Result<std::unique_ptr<WindowPart>>(const WindowPartSetup&)>;

struct QtHostOptions {
  // The resource folder the pages are served from.
  QString page_root = QStringLiteral(":/ui");
  // The page of the main window.
  QString main_page = QStringLiteral("index.html");
  // The shared state, for the log lines of the host (a keep-awake refusal, a window that could
  // not be opened); may be null.
  SharedApp* shared = nullptr;
  // Tray menu handler (GUI thread).
  std::function<void(GuiHost&, const std::string&)> on_menu;
  // The owner closed the update window (GUI thread).
  std::function<void()> on_update_window_closed;
  // Where logind is asked for keep-awake: the system bus (tests use the session bus).
  bool keep_awake_on_session_bus = false;
  // Hands the web engine its switches, with the pages' scheme when the shared state gives it
  // (EngineArguments::hand_to_engine); called before the web part is first made.
  std::function<void(std::optional<bool> dark)> hand_engine_switches;
  // Makes the web part when a window is first needed; by default it is loaded from the window
  // module beside the executable.
  MakeWindowPart make_window_part;
  // What a restart runs: the program and its whole argument list. Without arguments a restart
  // cannot be made.
  std::filesystem::path program;
  std::vector<std::string> arguments;
  // How long a clean-up asked for from another thread is waited for.
  std::chrono::milliseconds clean_up_wait{5000};
  // Answers to the folder picker and the save dialog in place of the system's; empty: the dialogs.
  DialogAnswers dialogs;
};

class QtHost final : public GuiHost {
 public:
  explicit QtHost(QtHostOptions options);
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  // The command handler of the bridged view; set once, before the main window is first shown.
  void set_dispatcher(std::unique_ptr<CommandDispatcher> dispatcher);

  // Runs `fn` on the GUI thread later; false (and `fn` dropped) once the host has shut down.
  bool post(std::function<void()> fn);
  // Closes the windows, the tray and the web engine's objects and drops every later request.
  // GUI thread; the object itself stays usable (its calls do nothing) for threads that outlive
  // the event loop.
  void shut_down();

  // GuiHost
  void emit_event(const std::string& name, const std::string& payload_json) override;
  void notify(const std::string& title, const std::string& body) override;
  void request_keep_awake(bool on, KeepAwakeRefusal refusal) override;
  bool end_event_loop(int exit_code) override;
  void exit_process(int exit_code) override;
  void restart_process() override;
  TrayHandles* tray() override { return &tray_; }
  void show_main_window() override;
  void hide_main_window() override;
  bool tray_available() override;
  void show_main_window_without_tray() override;
  void open_update_window(const std::string& fragment, bool dark) override;
  void close_update_window() override;
  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  std::optional<std::filesystem::path> pick_folder(const std::filesystem::path& start,
                                                   const std::string& title) override;
  std::optional<std::filesystem::path> save_file(const std::filesystem::path& start,
                                                 const std::string& file_name,
                                                 const std::string& title,
                                                 const std::string& filter_name,
                                                 const std::string& extension) override;

  // GUI-thread views of the windows, for the program's own use and tests.
  HostWindow* main_window() const;
  HostWindow* update_window() const;
  // The web view of a window; null while it has none (the main view is made when first shown).
  QWidget* view(const std::string& label) const;
  // Whether the web part was made (the web engine loaded).
  bool has_window_part() const { return part_ != nullptr; }
  QtTray& qt_tray() { return tray_; }

 private:
  void show_main_now();
  void open_update_now(const QString& fragment, bool dark);
  // Opens `target` (an address or a full path) with the desktop's opener; `shown` names it in
  // the error.
  Status open_now(const std::string& target, const QUrl& shown);
  // The web part, made on first use; null (and the failure told) when it could not be made.
  WindowPart* window_part();
  // Runs shut_down() on the GUI thread before the process ends.
  void clean_up_before_end();
  // Runs `fn` on the GUI thread and waits for it (never from the GUI thread itself), at most
  // `limit` when one is given; false when it did not run in that time.
  bool run_on_gui_and_wait(const std::function<void()>& fn,
                           std::optional<std::chrono::milliseconds> limit = std::nullopt);
  void log(const std::string& line);

  QtHostOptions options_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
  QtTray tray_;
  std::mutex post_mutex_;
  QObject* context_ = nullptr;  // lives on the GUI thread; null after shut_down
  // GUI-thread objects.
  std::unique_ptr<WindowPart> part_;
  QPointer<HostWindow> main_;
  QPointer<HostWindow> update_;
  KeepAwake* keep_awake_ = nullptr;
  // Whether the main page shows; while it does not, the latest "tessari://changed" is held here
  // and sent when it shows, so that news for a hidden page never wakes the GUI thread.
  std::atomic<bool> page_shown_{false};
  std::mutex held_mutex_;
  std::optional<std::string> changed_held_;  // its payload
  // The held event, taken.
  std::optional<std::string> take_held_change();
};

}  // namespace tessari::host
