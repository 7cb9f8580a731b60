// Keep-awake: a logind "sleep" inhibitor held while keep-awake is on. Requests are made on the
// GUI thread and never wait; a refusal is told to the callback when the request asked for it.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <functional>

namespace tessari::host {

class KeepAwake final : public QObject {
  Q_OBJECT
 public:
  // `bus` is where logind answers (the system bus); `on_refused` runs on the GUI thread.
  KeepAwake(QDBusConnection bus, std::function<void()> on_refused, QObject* parent = nullptr);

  // Asks for (true) or withdraws (false) the inhibitor; a refusal of this request is told when
  // `tell_refusal` is set. GUI thread only.
  void request(bool on, bool tell_refusal);
  bool held() const { return lock_.isValid(); }

 private:
  void ask();
  void refused();

  QDBusConnection bus_;
  std::function<void()> on_refused_;
  QDBusUnixFileDescriptor lock_;
  bool wanted_ = false;
  bool asking_ = false;
  bool tell_refusal_ = false;
};

}  // namespace tessari::host
