// The web page of a view: it stays on our own scheme, opens no window and grants no permission.
#pragma once

#include <QWebEnginePage>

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

}  // namespace tessari::host
