// The page bridge object and its script.
#include "src/window/page_bridge.hpp"

#include <QFile>
#include <QPointer>
#include <atomic>
#include <memory>
#include <string>

namespace tessari::host {

namespace {

QString resource_text(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

PageBridge::PageBridge(DispatchCall dispatch, PostToGui post, QObject* parent)
    : QObject(parent), dispatch_(std::move(dispatch)), post_(std::move(post)) {}

void PageBridge::invoke(const QString& id, const QString& name, const QString& args_json) {
  // QPointer makes an answer that arrives after the bridge is deleted be dropped instead of
  // emitted.
  QPointer<PageBridge> self(this);
  // Shared by every copy of `resolve`. The exchange lets only the first call answer, even when
  // calls come from different threads.
  auto done = std::make_shared<std::atomic<bool>>(false);
  PostToGui post = post_;
  Resolve resolve = [self, id, done, post](bool ok, std::string json) {
    if (done->exchange(true)) return;
    // `resolve` may run on any thread, and `post` moves the emit onto the GUI thread. When `post`
    // returns false the answer is lost.
    post([self, id, ok, json = std::move(json)] {
      if (self) emit self->answered(id, ok, QString::fromStdString(json));
    });
  };
  if (!dispatch_) {
    // Error answers are JSON strings, which is why the text carries its own quotes.
    resolve(false, "\"the commands are not available\"");
    return;
  }
  try {
    dispatch_(name, args_json, resolve);
  } catch (...) {
    // A throwing dispatch answers with a failure, unless it had already resolved.
    resolve(false, "\"the command failed\"");
  }
}

void PageBridge::page_ready() {
  emit became_ready();
}

// A resource that cannot be read adds empty text, which leaves an empty function body.
QString bridge_script() {
  // The channel's client stays local to this function; only the bridge global is left.
  return QStringLiteral("(function () {\n") +
         resource_text(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
         resource_text(QStringLiteral(":/host/bridge.js")) + QStringLiteral("\n})();\n");
}

}  // namespace tessari::host
