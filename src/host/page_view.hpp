// The web page and window of a labelled view: the page stays on our own scheme, opens no
// window and grants no permission; the window hides or closes as its label says.
#pragma once

#include <QWebEnginePage>
#include <QWidget>
#include <functional>
#include <string>

class QCloseEvent;

namespace tessari::host {

class HostPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  HostPage(QWebEngineProfile* profile, QObject* parent);

 signals:
  // A navigation away from our own pages was refused.
  void navigation_refused(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

// A top-level window holding one view. A close by the owner either hides it (`hide_on_close`)
// or closes it and calls `on_closed`; `close_now` closes it without the callback.
class HostWindow final : public QWidget {
  Q_OBJECT
 public:
  HostWindow(std::string label, bool hide_on_close, std::function<void()> on_closed);

  const std::string& label() const { return label_; }
  void close_now();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string label_;
  bool hide_on_close_;
  bool closing_by_host_ = false;
  std::function<void()> on_closed_;
};

}  // namespace tessari::host
