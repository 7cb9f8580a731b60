// The page bridge object and its script.
#include "src/host/page_bridge.hpp"

#include <QFile>
#include <QPointer>
#include <atomic>
#include <memory>

#include "core/text/secret.hpp"

namespace tessari::host {

namespace {

QString resource_text(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

PageBridge::PageBridge(std::string label, CommandDispatcher* dispatcher, PostToGui post,
                       QObject* parent)
    : QObject(parent), label_(std::move(label)), dispatcher_(dispatcher), post_(std::move(post)) {}

void PageBridge::invoke(const QString& id, const QString& name, const QString& args_json) {
  QPointer<PageBridge> self(this);
  auto done = std::make_shared<std::atomic<bool>>(false);
  PostToGui post = post_;
  Resolve resolve = [self, id, done, post](bool ok, std::string json) {
    if (done->exchange(true)) return;
    post([self, id, ok, json = std::move(json)] {
      if (self) emit self->answered(id, ok, QString::fromStdString(json));
    });
  };
  if (dispatcher_ == nullptr) {
    resolve(false, "\"the commands are not available\"");
    return;
  }
  // The arguments may carry a secret: our copy is wiped once the dispatcher has it.
  std::string args = args_json.toStdString();
  try {
    dispatcher_->dispatch_command(label_, name.toStdString(), args, resolve);
  } catch (...) {
    resolve(false, "\"the command failed\"");
  }
  wipe(args);
}

QString bridge_script() {
  // The channel's client stays local to this function; only the bridge global is left.
  return QStringLiteral("(function () {\n") +
         resource_text(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
         resource_text(QStringLiteral(":/host/bridge.js")) + QStringLiteral("\n})();\n");
}

}  // namespace tessari::host
