// Keep-awake through logind's sleep inhibitor.
#include "src/host/keep_awake.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <utility>

namespace tessari::host {

KeepAwake::KeepAwake(QDBusConnection bus, std::function<void()> on_refused, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), on_refused_(std::move(on_refused)) {}

void KeepAwake::request(bool on, bool tell_refusal) {
  wanted_ = on;
  if (!on) {
    lock_ = QDBusUnixFileDescriptor();  // closing our copy releases the inhibitor
    return;
  }
  if (held()) return;
  if (asking_) {
    // The answer on its way stands for this request too.
    tell_refusal_ = tell_refusal_ || tell_refusal;
    return;
  }
  tell_refusal_ = tell_refusal;
  ask();
}

void KeepAwake::refused() {
  const bool tell = std::exchange(tell_refusal_, false);
  if (tell && on_refused_) on_refused_();
}

void KeepAwake::ask() {
  if (!bus_.isConnected()) {
    refused();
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
      refused();
      return;
    }
    tell_refusal_ = false;
    if (wanted_) lock_ = reply.value();
  });
}

}  // namespace tessari::host
