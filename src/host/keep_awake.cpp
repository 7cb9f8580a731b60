// Keep-awake through logind's sleep inhibitor.
#include "src/host/keep_awake.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tessari::host {

KeepAwake::KeepAwake(QDBusConnection bus, std::function<void()> on_refused, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), on_refused_(std::move(on_refused)) {}

void KeepAwake::request(bool on) {
  wanted_ = on;
  if (!on) {
    lock_ = QDBusUnixFileDescriptor();  // closing our copy releases the inhibitor
    return;
  }
  if (!held() && !asking_) ask();
}

void KeepAwake::ask() {
  if (!bus_.isConnected()) {
    if (on_refused_) on_refused_();
    return;
  }
  auto message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  message << QStringLiteral("sleep") << QStringLiteral("Tessari")
          << QStringLiteral("keep-awake is on") << QStringLiteral("block");
  asking_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, 10000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    asking_ = false;
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    if (reply.isError() || !reply.value().isValid()) {
      if (on_refused_) on_refused_();
      return;
    }
    if (wanted_) lock_ = reply.value();
  });
}

}  // namespace tessari::host
