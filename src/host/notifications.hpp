// Desktop notifications over the freedesktop notification service, for when no tray shows them.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace tessari::host {

// Sends one notification on `bus` (the session bus); fire and forget, failures are dropped.
void send_desktop_notification(QDBusConnection bus, const QString& title, const QString& body);

}  // namespace tessari::host
