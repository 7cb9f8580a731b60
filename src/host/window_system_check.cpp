// The display check and the guard around the application object.
#include "src/host/window_system_check.hpp"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace tessari::host {

namespace {

// One Qt message kept while a guard lives. Its category is kept so that the fatal path can pick
// out the platform messages and write_out can format the message later.
struct Held {
  QtMsgType type;
  QString category;
  QString text;
};

// Guards both pointers below. Those pointers are non-null only between WindowSystemGuard's
// constructor and its destructor, and hold_message may run on any thread that logs.
std::mutex guard_mutex;
std::function<void(std::string_view)>* guard_fail = nullptr;
std::vector<Held>* guard_held = nullptr;

// Rebuilds a log context that carries only the category, so Qt's message pattern formats the held
// message. `category` keeps the bytes alive that the context points into.
void write_out(const Held& message) {
  const QByteArray category = message.category.toUtf8();
  const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(message.type, context, message.text)));
}

// A message that arrives when no guard is installed is dropped. Non-fatal messages are only
// queued.
void hold_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  std::unique_lock lock(guard_mutex);
  if (guard_held == nullptr) return;
  if (type != QtFatalMsg) {
    guard_held->push_back({type, QString::fromUtf8(context.category), text});
    return;
  }
  // Qt's own sentence is about reinstalling; what went wrong is in the platform's messages.
  std::string reason = "no Qt platform plugin could be used";
  std::string details;
  // Joins only the messages whose category starts with "qt.qpa". Two such messages, "a" and "b",
  // give the reason "no Qt platform plugin could be used (a; b)".
  for (const Held& held : *guard_held) {
    if (!held.category.startsWith(QLatin1String("qt.qpa"))) continue;
    if (!details.empty()) details += "; ";
    details += held.text.toStdString();
  }
  // With no platform messages held, the first line of the fatal text is used instead.
  if (details.empty()) details = text.section(QLatin1Char('\n'), 0, 0).toStdString();
  if (!details.empty()) reason += " (" + details + ")";
  // The function is copied out and the lock released before the call. If `fail` logs through Qt,
  // hold_message would otherwise try to lock the same mutex again.
  auto fail = *guard_fail;
  lock.unlock();
  fail(reason);
  std::_Exit(1);  // in case `fail` returned
}

}  // namespace

Status check_display(int argc, char** argv, const std::function<const char*(const char*)>& env) {
  // A -platform argument names the platform itself, so the environment is not checked.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return {};
    }
  }
  // A variable that is set but empty counts as unset.
  const auto set = [&](const char* name) {
    const char* value = env(name);
    return value != nullptr && value[0] != '\0';
  };
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return {};
  return err(
      "there is no display to show the tray and the window on (DISPLAY and "
      "WAYLAND_DISPLAY are not set)");
}

WindowSystemGuard::WindowSystemGuard(std::function<void(std::string_view reason)> fail) {
  std::lock_guard lock(guard_mutex);
  guard_fail = new std::function<void(std::string_view)>(std::move(fail));
  guard_held = new std::vector<Held>();
  qInstallMessageHandler(hold_message);
}

WindowSystemGuard::~WindowSystemGuard() {
  // The handler is removed first, so nothing is added to the list while it is taken and written
  // out.
  qInstallMessageHandler(nullptr);
  std::vector<Held>* held = nullptr;
  {
    std::lock_guard lock(guard_mutex);
    held = guard_held;
    guard_held = nullptr;
    delete guard_fail;
    guard_fail = nullptr;
  }
  // Written after the lock is released, straight to stderr rather than through Qt's handler.
  for (const Held& message : *held) write_out(message);
  delete held;
}

}  // namespace tessari::host
