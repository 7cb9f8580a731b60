// A top-level window of the host.
#include "src/host/host_window.hpp"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>

namespace tessari::host {

HostWindow::HostWindow(std::string label, bool hide_on_close, std::function<void()> on_closed)
    : label_(std::move(label)), hide_on_close_(hide_on_close), on_closed_(std::move(on_closed)) {}

void HostWindow::close_now() {
  closing_by_host_ = true;
  close();
}

void HostWindow::closeEvent(QCloseEvent* event) {
  if (hide_on_close_) {
    event->ignore();
    hide();
    return;
  }
  event->accept();
  if (!closing_by_host_ && on_closed_) on_closed_();
}

void HostWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (on_visible_) on_visible_(true);
}

void HostWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (on_visible_) on_visible_(false);
}

}  // namespace tessari::host
