// The page bridge object that one web view's page talks to over the web channel: it hands
// calls to the command dispatcher with the view's label and sends answers and events back.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "core/ipc/dispatch.hpp"

namespace tessari::host {

// Runs a function on the GUI thread later; false when the host is gone.
using PostToGui = std::function<bool(std::function<void()>)>;

class PageBridge final : public QObject {
  Q_OBJECT
 public:
  // `dispatcher` must outlive every call; `post` carries answers to the GUI thread.
  PageBridge(std::string label, CommandDispatcher* dispatcher, PostToGui post,
             QObject* parent = nullptr);

  const std::string& label() const { return label_; }

 public slots:
  // One command call of the page. Never logs the arguments or the answer.
  void invoke(const QString& id, const QString& name, const QString& args_json);

 signals:
  void answered(const QString& id, bool ok, const QString& json);
  void event(const QString& name, const QString& payload_json);

 private:
  std::string label_;
  CommandDispatcher* dispatcher_;
  PostToGui post_;
};

// The script put into a bridged page before its own scripts: the web channel's client and
// the bridge global.
QString bridge_script();

}  // namespace tessari::host
