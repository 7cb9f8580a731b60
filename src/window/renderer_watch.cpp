// The watch on a page's renderer process.
#include "src/window/renderer_watch.hpp"

#include <algorithm>
#include <string>

namespace tessari::host {

namespace {

// first_wait is the wait after the first quick end, and each further quick end doubles it until
// longest_wait caps it.
constexpr std::chrono::milliseconds first_wait{2000};
constexpr std::chrono::milliseconds longest_wait{60000};

// Turns the termination status into wording for the log. The last return covers any status outside
// the four listed.
std::string how_it_ended(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
      return "ended";
    case QWebEnginePage::AbnormalTerminationStatus:
      return "ended abnormally";
    case QWebEnginePage::CrashedTerminationStatus:
      return "crashed";
    case QWebEnginePage::KilledTerminationStatus:
      return "was killed";
  }
  return "ended";
}

}  // namespace

// As the page's child, the watch is deleted with the page. Because the timer is single-shot, each
// end schedules at most one load.
RendererWatch::RendererWatch(QWebEnginePage* page, QString what, LogLine log,
                             std::function<void()> load)
    : QObject(page), what_(std::move(what)), log_(std::move(log)), load_(std::move(load)) {
  wait_.setSingleShot(true);
  connect(&wait_, &QTimer::timeout, this, [this] { load_if_due(); });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
            ended(status, exit_code);
          });
}

// Each quick end after the first doubles the wait, capped at longest_wait. For example, 1 gives 2
// s, 3 gives 8 s, and 6 doubles to 64 s and is cut to 60 s. Zero or fewer means load at once.
std::chrono::milliseconds RendererWatch::wait_after(int quick_ends) {
  if (quick_ends <= 0) return std::chrono::milliseconds(0);
  auto wait = first_wait;
  for (int i = 1; i < quick_ends && wait < longest_wait; ++i) wait *= 2;
  return std::min(wait, longest_wait);
}

// An end counts as quick only when this watch reloaded the page less than soon ago. since_load_ is
// invalid until the first reload, so the first end always waits 0. Any slower end resets the run,
// and an end 10 s after a reload makes quick_ends_ 1, which means a 2 s wait.
void RendererWatch::ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
  const bool quick = since_load_.isValid() && since_load_.elapsed() < soon.count();
  quick_ends_ = quick ? quick_ends_ + 1 : 0;
  const std::chrono::milliseconds wait = wait_after(quick_ends_);
  due_ = true;
  std::string next = "loading it again";
  if (held_) {
    next += " once its window shows";
  } else if (wait.count() > 0) {
    next += " in " + std::to_string(wait.count() / 1000) + " s";
  }
  if (log_) {
    log_("tessari: " + what_.toStdString() + "'s renderer " + how_it_ended(status) +
         " (exit code " + std::to_string(exit_code) + "); " + next);
  }
  // Even at once, from the event loop: the engine ignores a load while the ended renderer's
  // view is still being torn down.
  if (!held_) wait_.start(wait);
}

// On letting go with a load due and no wait running, a zero wait is started, so the load still
// goes through the event loop. A wait already running is left to finish; if it fired while held,
// due_ is still set here.
void RendererWatch::hold(bool held) {
  held_ = held;
  if (!held_ && due_ && !wait_.isActive()) wait_.start(0);
}

// due_ is cleared before loading so a later timeout or hold(false) does not load twice.
// since_load_ restarts so the next end can be measured as quick.
void RendererWatch::load_if_due() {
  if (!due_ || held_) return;
  due_ = false;
  since_load_.start();
  load_();
}

}  // namespace tessari::host
