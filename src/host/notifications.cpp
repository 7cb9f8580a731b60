// Desktop notifications over org.freedesktop.Notifications.
#include "src/host/notifications.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace tessari::host {

void send_desktop_notification(QDBusConnection bus, const QString& title, const QString& body) {
  if (!bus.isConnected()) return;
  auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                QStringLiteral("/org/freedesktop/Notifications"),
                                                QStringLiteral("org.freedesktop.Notifications"),
                                                QStringLiteral("Notify"));
  message << QStringLiteral("Tessari") << quint32(0) << QString() << title << body << QStringList()
          << QVariantMap() << qint32(-1);
  message.setAutoStartService(true);
  bus.asyncCall(message);
}

}  // namespace tessari::host
