// QtHost: windows, the web part, tray, keep-awake, notifications, opener and folder picker.
#include "src/host/qt_host.hpp"

#include <malloc.h>

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "core/platform/default_program.hpp"
#include "core/platform/detached_start.hpp"
#include "core/platform/exec_self.hpp"
#include "core/platform/nearest_folder.hpp"
#include "core/state/app_ops.hpp"
#include "core/text/secret.hpp"
#include "src/host/host_window.hpp"
#include "src/host/keep_awake.hpp"
#include "src/host/notifications.hpp"
#include "src/host/tray_icons.hpp"
#include "src/host/window_config.hpp"
#include "src/host/window_part_loader.hpp"

namespace tessari::host {

namespace {

bool on_gui_thread() {
  return QCoreApplication::instance() != nullptr &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Moves the window so its centre meets the centre of the available area of its own screen, or the
// primary screen, and leaves it in place when neither exists; on an area of 1920x1040 at the
// origin, QRect::center() gives (959,519), so an 800x600 window moves to (559,219).
void centre_on_screen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

// Returns the window's direct child named window_view_name, or null for a null window;
// show_main_now and view() use this to tell whether a view was already put in the window.
QWidget* view_of(QWidget* window) {
  return window ? window->findChild<QWidget*>(QString::fromLatin1(window_view_name),
                                              Qt::FindDirectChildrenOnly)
                : nullptr;
}

}  // namespace

// The tray's callbacks post through this host, pass menu ids to options_.on_menu together with the
// host, and show the main window directly on a click, because tray signals already arrive on the
// GUI thread.
QtHost::QtHost(QtHostOptions options)
    : options_(std::move(options)),
      tray_([this](std::function<void()> fn) { return post(std::move(fn)); },
            [this](const std::string& id) {
              if (options_.on_menu) options_.on_menu(*this, id);
            },
            [this] { show_main_now(); }) {
  // context_ receives every posted call and owns KeepAwake and the trim timer, so deleting it in
  // shut_down takes them all with it.
  context_ = new QObject();

  const QImage icon = window_icon_image();
  if (!icon.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));

  // Labelled "main", hidden rather than closed by the owner, and with no close callback, so its
  // view and page live until shut_down.
  main_ = new HostWindow("main", true, {});
  main_->setWindowTitle(QString::fromUtf8(product_name));
  main_->resize(main_width, main_height);
  main_->setMinimumSize(main_min_width, main_min_height);
  main_->on_visible([this](bool visible) {
    // Visibility changes before the web part exists are ignored, so page_shown_ stays false and
    // changes stay held.
    if (!part_) return;
    part_->main_visible(visible);
    page_shown_ = visible;
    if (visible) {
      if (auto payload = take_held_change()) {
        part_->send_event(QStringLiteral("tessari://changed"), QString::fromStdString(*payload));
      }
      return;
    }
    // What the hidden page and the closed views let go of goes back to the system.
    if (context_ != nullptr) {
      // Trims the heap a second after hiding; the timer belongs to context_ and so never fires
      // once the host has shut down.
      QTimer::singleShot(1000, context_, [] { ::malloc_trim(0); });
    }
  });

  tray_.build();

  const QDBusConnection bus = options_.keep_awake_on_session_bus ? QDBusConnection::sessionBus()
                                                                 : QDBusConnection::systemBus();
  // KeepAwake is a child of context_; its refusal callback logs only when shared state was given,
  // holding the lock just for the log line.
  keep_awake_ = new KeepAwake(
      bus,
      [this] {
        if (options_.shared == nullptr) return;
        auto app = options_.shared->lock();
        log_line(*app, "settings: the system refused the keep-awake request");
      },
      context_);
}

QtHost::~QtHost() {
  shut_down();
}

void QtHost::set_dispatcher(std::unique_ptr<CommandDispatcher> dispatcher) {
  dispatcher_ = std::move(dispatcher);
}

bool QtHost::post(std::function<void()> fn) {
  // Checking context_ and queueing under the same mutex that shut_down takes means no call can be
  // queued on a context that is being deleted.
  std::lock_guard lock(post_mutex_);
  if (context_ == nullptr) return false;
  return QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

bool QtHost::run_on_gui_and_wait(const std::function<void()>& fn,
                                 std::optional<std::chrono::milliseconds> limit) {
  // Runs inline on the GUI thread itself, since waiting there for a queued call would never end.
  if (on_gui_thread()) {
    fn();
    return true;
  }
  // The promise lives only in the posted call: when the host shuts down before running it,
  // the call is dropped with its promise and the waiter wakes up with a broken promise.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  if (!post([fn, done] {
        fn();
        done->set_value();
      })) {
    return false;
  }
  // Without this reset, this thread's own reference would keep the promise alive, and get() would
  // wait forever for a call that was dropped.
  done.reset();
  // On a timeout the queued call may still run later; it holds its own copy of fn and of the
  // promise.
  if (limit && finished.wait_for(*limit) != std::future_status::ready) return false;
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

void QtHost::log(const std::string& line) {
  if (options_.shared == nullptr) return;
  auto app = options_.shared->lock();
  log_line(*app, line);
}

// The first successful call keeps the part for good; a failure leaves part_ null so the next show
// tries again.
WindowPart* QtHost::window_part() {
  if (part_) return part_.get();
  WindowPartSetup setup;
  setup.page_root = options_.page_root;
  setup.main_page = options_.main_page;
  setup.post = [this](std::function<void()> fn) { return post(std::move(fn)); };
  // Every command is dispatched for the "main" view; with no dispatcher set, the page gets a
  // rejection whose reason is a JSON string.
  setup.dispatch = [this](const QString& name, const QString& args_json, Resolve resolve) {
    if (dispatcher_ == nullptr) {
      resolve(false, "\"the commands are not available\"");
      return;
    }
    // The arguments may carry a secret: our copy is wiped once the dispatcher has it.
    std::string args = args_json.toStdString();
    try {
      dispatcher_->dispatch_command("main", name.toStdString(), args, resolve);
    } catch (...) {
      wipe(args);
      throw;
    }
    wipe(args);
  };
  setup.log = [this](const std::string& line) { log(line); };
  // The pages open in the desktop's light or dark scheme (the engine reads it as it starts).
  if (options_.hand_engine_switches) {
    // dark stays empty when there is no shared state; the lock is held only to read the theme, not
    // while the switches are handed over.
    std::optional<bool> dark;
    if (options_.shared != nullptr) {
      auto app = options_.shared->lock();
      dark = app->dark_theme;
    }
    options_.hand_engine_switches(dark);
  }
  Result<std::unique_ptr<WindowPart>> made = err("the window module could not be found");
  // An injected maker wins, then the module found by window_module_path(); if neither applies, the
  // module lookup's own error is reported.
  if (options_.make_window_part) {
    made = options_.make_window_part(setup);
  } else if (auto module = window_module_path(); module) {
    made = load_window_part(*module, setup);
  } else {
    made = err(module.error());
  }
  if (!made) {
    // The tray and the supervisor go on; the next show tries again.
    log("tessari: could not open its window: " + made.error());
    // notify() only posts, so this also works when window_part() is reached from within a posted
    // call.
    notify(product_name, std::string(product_name) + " could not open its window: " + made.error());
    return nullptr;
  }
  part_ = std::move(made).value();
  // The new page reads the state itself once it is loaded.
  (void)take_held_change();
  return part_.get();
}

void QtHost::shut_down() {
  QObject* context = nullptr;
  {
    // Swapping context_ out under the lock makes this idempotent: a second call, such as the
    // destructor's after an explicit shut_down, finds null and returns.
    std::lock_guard lock(post_mutex_);
    context = context_;
    context_ = nullptr;
  }
  if (context == nullptr) return;
  tray_.tear_down();
  // The windows, with the views in them, go before the part that made the views.
  delete update_.data();
  delete main_.data();
  delete context;  // with keep-awake, which lets go of the inhibitor
  // The object was already deleted as a child of context; the pointer is cleared so later posted
  // calls see null.
  keep_awake_ = nullptr;
  part_.reset();
}

std::optional<std::string> QtHost::take_held_change() {
  std::lock_guard lock(held_mutex_);
  // Only one change is ever held, and exchange clears it as it is taken, so a held payload is
  // delivered at most once.
  return std::exchange(changed_held_, std::nullopt);
}

// While the page is hidden, changes A then B leave only B held, and B is sent once on show; other
// events, and changes while the page shows, are posted straight away.
void QtHost::emit_event(const std::string& name, const std::string& payload_json) {
  std::string payload = payload_json;
  if (name == "tessari://changed" && !page_shown_) {
    {
      std::lock_guard lock(held_mutex_);
      changed_held_ = payload;
    }
    // The page may have shown meanwhile, past the look for a held event: send it now.
    if (!page_shown_) return;
    auto held = take_held_change();
    if (!held) return;
    payload = std::move(*held);
  }
  post([this, name = QString::fromStdString(name), payload = QString::fromStdString(payload)] {
    // Only the main page has a bridge; without the part there is no page to tell.
    if (part_) part_->send_event(name, payload);
  });
}

void QtHost::notify(const std::string& title, const std::string& body) {
  post([this, title = QString::fromStdString(title), body = QString::fromStdString(body)] {
    QSystemTrayIcon* icon = tray_.icon();
    // Uses a tray balloon for 10 seconds when the icon is visible and messages are supported;
    // otherwise sends a desktop notification over the session bus.
    if (icon != nullptr && icon->isVisible() && QSystemTrayIcon::supportsMessages()) {
      icon->showMessage(title, body, icon->icon(), 10000);
      return;
    }
    send_desktop_notification(QDBusConnection::sessionBus(), title, body);
  });
}

void QtHost::request_keep_awake(bool on, KeepAwakeRefusal refusal) {
  post([this, on, refusal] {
    if (keep_awake_ != nullptr) keep_awake_->request(on, refusal == KeepAwakeRefusal::logged);
  });
}

bool QtHost::end_event_loop(int exit_code) {
  // Returns false once the host has shut down, because the exit call can no longer be queued.
  return post([exit_code] { QCoreApplication::exit(exit_code); });
}

void QtHost::clean_up_before_end() {
  if (on_gui_thread()) {
    shut_down();
    return;
  }
  // Waited for a bounded time: a GUI thread that does not answer must not keep the process up.
  run_on_gui_and_wait([this] { shut_down(); }, options_.clean_up_wait);
}

void QtHost::exit_process(int exit_code) {
  // The children die with the process (see the job).
  clean_up_before_end();
  // _Exit runs no atexit handlers or static destructors, so buffered output is flushed by hand
  // first.
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

void QtHost::restart_process() {
  clean_up_before_end();
  log("tessari: starting again");
  std::fflush(nullptr);
  // Any return from replace_process is the failure path: it is logged, printed to stderr and ends
  // the process with status 1; log() still works because it uses the shared state, not context_.
  const std::string error = platform::replace_process(options_.program, options_.arguments);
  log("tessari: could not start again: " + error);
  std::fprintf(stderr, "Tessari could not start again: %s\n", error.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

void QtHost::show_main_window() {
  post([this] { show_main_now(); });
}

void QtHost::show_main_now() {
  if (!main_) return;
  // Only the first show loads the page and centres the window; later shows restore and raise the
  // existing view. If the part cannot be made, nothing is shown.
  if (view_of(main_) == nullptr) {
    WindowPart* part = window_part();
    if (part == nullptr) return;
    part->open_main_page(main_);
    centre_on_screen(main_);
  }
  main_->show();
  // Clears just the minimized bit, so a maximized or full-screen state is kept.
  main_->setWindowState(main_->windowState() & ~Qt::WindowMinimized);
  main_->raise();
  main_->activateWindow();
}

bool QtHost::tray_available() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtHost::show_main_window_without_tray() {
  post([this] {
    // Tray availability is checked on the GUI thread when the call runs, not when it is posted.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) show_main_now();
  });
}

void QtHost::hide_main_window() {
  post([this] {
    if (main_) main_->hide();
  });
}

void QtHost::open_update_window(const std::string& fragment, bool dark) {
  post([this, fragment = QString::fromStdString(fragment), dark] {
    open_update_now(fragment, dark);
  });
}

void QtHost::open_update_now(const QString& fragment, bool dark) {
  const QColor background(dark ? update_dark_background : update_light_background);
  // An open update window is reused: only its page is loaded again, with the new fragment and
  // colour.
  if (update_) {
    if (part_) part_->show_update_page(update_, fragment, background);
    return;
  }
  WindowPart* part = window_part();
  if (part == nullptr) return;
  // The owner's close runs on_update_window_closed; close_update_window uses close_now, which
  // skips it.
  auto* window = new HostWindow("update", false, [this] {
    if (options_.on_update_window_closed) options_.on_update_window_closed();
  });
  // Deletion on close nulls the update_ QPointer, so the next open builds a fresh window.
  window->setAttribute(Qt::WA_DeleteOnClose);
  // A frameless tool window kept on top that does not take focus when shown.
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window->setWindowTitle(QString::fromUtf8(product_name));
  window->setFixedSize(update_width, update_height);
  // The widget is painted in the same colour handed to the page.
  window->setStyleSheet(QStringLiteral("background-color: %1;").arg(background.name()));
  part->show_update_page(window, fragment, background);
  update_ = window;
  // Centred after setFixedSize, so the move uses the final dimensions.
  centre_on_screen(window);
  window->show();
}

void QtHost::close_update_window() {
  post([this] {
    if (update_) update_->close_now();
  });
}

Status QtHost::open_now(const std::string& target, const QUrl& shown) {
  {
    std::lock_guard lock(post_mutex_);
    // Nothing is opened once the host has shut down.
    if (context_ == nullptr) return err("the opener is not available");
  }
  // The desktop's opener, started apart from the program: what it starts (a browser's first
  // window) outlives the program and holds none of its descriptors.
  const auto opener = platform::find_on_path("xdg-open");
  // A missing xdg-open and a failed start both give the same error, which names the target in its
  // readable form.
  if (!opener || !platform::start_detached(*opener, {target})) {
    return err("the system opener could not open " + shown.toDisplayString().toStdString());
  }
  return {};
}

Status QtHost::open_url(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  if (!address.isValid() || (address.scheme() != "http" && address.scheme() != "https") ||
      address.host().isEmpty()) {
    return err(url + " is not a web address");
  }
  return open_now(address.toEncoded().toStdString(), address);
}

Status QtHost::open_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return err(path.string() + " is not a full path");
  // The opener would report success for a file no program takes; this says it truthfully.
  if (auto program = platform::default_program_for(path); !program) return err(program.error());
  // The QUrl is used only to name the file in an error.
  return open_now(path.string(), QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

std::optional<std::filesystem::path> QtHost::pick_folder(const std::filesystem::path& asked,
                                                         const std::string& title) {
  // A dialog opened in a folder that is not there cannot choose.
  const std::filesystem::path start = platform::nearest_existing_folder(asked);
  std::optional<std::filesystem::path> picked;
  // There is no time limit, so the references to the locals captured here stay valid until the
  // call returns.
  run_on_gui_and_wait([&] {
    if (options_.dialogs.folder) {
      picked = options_.dialogs.folder(start, title);
      return;
    }
    // The dialog is parented to the main window only while that window is visible; otherwise it
    // opens on its own.
    QWidget* parent = main_ && main_->isVisible() ? main_.data() : nullptr;
    const QString folder = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                             QFile::decodeName(start.c_str()),
                                                             QFileDialog::ShowDirsOnly);
    // A cancel returns an empty string and leaves the result empty; the chosen name is turned back
    // into the file system's byte form.
    if (!folder.isEmpty()) picked = std::filesystem::path(QFile::encodeName(folder).toStdString());
  });
  return picked;
}

std::optional<std::filesystem::path> QtHost::save_file(const std::filesystem::path& asked,
                                                       const std::string& file_name,
                                                       const std::string& title,
                                                       const std::string& filter_name,
                                                       const std::string& extension) {
  const std::filesystem::path start = platform::nearest_existing_folder(asked);
  // With filter_name "Archive" and extension "zip", the filter is "Archive (*.zip)", and
  // setDefaultSuffix adds ".zip" to a typed name that has no suffix.
  const std::string filter = filter_name + " (*." + extension + ")";
  std::optional<std::filesystem::path> chosen;
  run_on_gui_and_wait([&] {
    if (options_.dialogs.save) {
      chosen = options_.dialogs.save(start, file_name, title, filter);
      return;
    }
    QWidget* parent = main_ && main_->isVisible() ? main_.data() : nullptr;
    QFileDialog dialog(parent, QString::fromStdString(title), QFile::decodeName(start.c_str()),
                       QString::fromStdString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromStdString(extension));
    dialog.selectFile(QString::fromStdString(file_name));
    // Cancelling, or accepting with nothing selected, returns an empty result.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    chosen = std::filesystem::path(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
  });
  return chosen;
}

HostWindow* QtHost::main_window() const {
  return main_.data();
}
HostWindow* QtHost::update_window() const {
  return update_.data();
}

QWidget* QtHost::view(const std::string& label) const {
  // Only "main" and "update" have views; any other label gives null.
  if (label == "main") return view_of(main_);
  if (label == "update") return view_of(update_);
  return nullptr;
}

}  // namespace tessari::host
