// Helpers of the host tests: a host of the test pages, waiting on the event loop, running a
// page's script, and a dispatcher that records its calls and answers from another thread.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ipc/dispatch.hpp"
#include "src/host/engine_switches.hpp"
#include "src/host/qt_host.hpp"
#include "src/window/web_windows.hpp"
#include "support/test_time.hpp"

namespace tessari::testing {

// The web part linked into the tests, made as the module's factory makes it.
inline Result<std::unique_ptr<host::WindowPart>> linked_window_part(
    const host::WindowPartSetup& setup) {
  host::WindowPart* part = host::make_window_part(host::window_part_version, &setup);
  if (part == nullptr) return err("the linked web part refused the setup");
  return std::unique_ptr<host::WindowPart>(part);
}

// The application object's arguments, with the web engine's switches (host_main.cpp).
host::EngineArguments& engine_arguments();

// A host that serves the test pages, with the linked web part and the engine's switches.
inline host::QtHostOptions test_host_options() {
  host::QtHostOptions options;
  options.page_root = QStringLiteral(":/test-ui");
  options.make_window_part = linked_window_part;
  options.hand_engine_switches = [](std::optional<bool> dark) {
    engine_arguments().hand_to_engine(dark);
  };
  return options;
}

// The web view of a host's window ("main", "update"); null while it has none.
inline QWebEngineView* web_view(host::QtHost& host, const std::string& label) {
  return qobject_cast<QWebEngineView*>(host.view(label));
}

// Runs the event loop until `done` holds or `ms` (stretched by the test time scale) passed;
// answers `done()`.
inline bool wait_for(const std::function<bool()>& done, int ms = 15000) {
  const auto until = std::chrono::steady_clock::now() + patient(std::chrono::milliseconds(ms));
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Delivers every event already posted to this thread, queued calls among them.
inline void deliver_posted_events() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// Runs script in the page and answers its value (invalid when it gave none in time).
inline QVariant run_js(QWebEnginePage* page, const QString& code) {
  QVariant result;
  bool done = false;
  page->runJavaScript(code, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  wait_for([&] { return done; });
  return result;
}

// Waits until the page's script `condition` is true.
inline bool wait_js(QWebEnginePage* page, const QString& condition, int ms = 15000) {
  return wait_for([&] { return run_js(page, condition).toBool(); }, ms);
}

// Calls `answer` with the file dialog once one shows. The dialog runs a loop of its own on the
// GUI thread, so a timer drives it from there.
inline void answer_file_dialog_with(const std::function<void(QFileDialog*)>& answer) {
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
        timer->stop();
        timer->deleteLater();
        answer(dialog);
        return;
      }
    }
  });
  timer->start(20);
}

// Whether a future's value is there without waiting.
template <class T>
bool ready(std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Records every call; answers each from a thread of its own with `ok` and `answer`.
class FakeDispatcher final : public CommandDispatcher {
 public:
  struct Call {
    std::string label, name, args;
  };

  void dispatch_command(const std::string& label, const std::string& name,
                        const std::string& args_json, Resolve resolve) override {
    bool ok;
    std::string reply;
    {
      std::lock_guard lock(mutex);
      calls.push_back({label, name, args_json});
      ok = answers_ok;
      reply = answer;
    }
    std::thread([resolve, ok, reply] {
      resolve(ok, reply);
      resolve(true, "\"a second answer is dropped\"");
    }).join();
  }

  std::vector<Call> recorded() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::mutex mutex;
  std::vector<Call> calls;
  bool answers_ok = true;
  std::string answer = "null";
};

}  // namespace tessari::testing
