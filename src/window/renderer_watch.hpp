// RendererWatch: brings a page back once its renderer process has ended (killed for memory,
// crashed): the end is logged and the page loaded again, at once the first time, and after
// growing waits while each new renderer ends soon after its load.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebEnginePage>
#include <chrono>
#include <functional>

#include "src/host/window_part.hpp"

namespace tessari::host {

class RendererWatch final : public QObject {
 public:
  // Watches `page` as its child; `what` names the page in the log ("the settings page");
  // `load` loads the page again.
  RendererWatch(QWebEnginePage* page, QString what, LogLine log, std::function<void()> load);

  // While held (its window hidden), a page whose renderer ended is not loaded; let go, it is
  // loaded at once, or when a wait under way ends.
  void hold(bool held);

  // The wait before loading again after an end that came soon after the last load: `quick_ends`
  // such ends in a row (none: at once).
  static std::chrono::milliseconds wait_after(int quick_ends);
  // An end this soon after the page was loaded again counts as quick.
  static constexpr std::chrono::milliseconds soon{30000};

 private:
  void ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);
  void load_if_due();

  QString what_;
  LogLine log_;
  std::function<void()> load_;
  QTimer wait_;
  QElapsedTimer since_load_;
  int quick_ends_ = 0;
  bool held_ = false;
  // The renderer ended and the page has not been loaded again since.
  bool due_ = false;
};

}  // namespace tessari::host
