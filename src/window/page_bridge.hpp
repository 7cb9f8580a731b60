// The page bridge object that the main page talks to over the web channel: it hands calls on to
// the host and sends answers and events back, and tells when the page is ready for events.
#pragma once

#include <QObject>
#include <QString>

#include "src/host/window_part.hpp"

namespace tessari::host {

class PageBridge final : public QObject {
  Q_OBJECT
 public:
  // `post` carries answers to the GUI thread.
  PageBridge(DispatchCall dispatch, PostToGui post, QObject* parent = nullptr);

 public slots:
  // One command call of the page. Never logs the arguments or the answer.
  void invoke(const QString& id, const QString& name, const QString& args_json);
  // Called by the bridge script once the channel is up and the page's own start-up has run.
  void page_ready();

 signals:
  void answered(const QString& id, bool ok, const QString& json);
  void event(const QString& name, const QString& payload_json);
  void became_ready();

 private:
  DispatchCall dispatch_;
  PostToGui post_;
};

// The script put into a bridged page before its own scripts: the web channel's client and
// the bridge global.
QString bridge_script();

}  // namespace tessari::host
