// Keep-awake against a logind stand-in on the private session bus: the inhibitor is held while
// keep-awake is on and let go when it is withdrawn; a refusal of a settings change reaches the
// log, one of the start-up request does not.
#include "src/host/keep_awake.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "host/host_support.hpp"
#include "src/host/qt_host.hpp"
#include "support/read_file.hpp"
#include "support/test_app.hpp"

namespace tessari::host {

// Answers Inhibit with the write end of a pipe whose read end the test watches, or refuses.
class FakeLogind final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  bool refuse = false;
  int read_end = -1;
  QStringList asked;
  int marks = 0;

  ~FakeLogind() override {
    if (read_end >= 0) ::close(read_end);
  }

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode) {
    asked << (what + "|" + who + "|" + why + "|" + mode);
    if (refuse) {
      sendErrorReply(QDBusError::AccessDenied, "Permission denied");
      return {};
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    if (read_end >= 0) ::close(read_end);
    read_end = ends[0];
    ::fcntl(read_end, F_SETFL, O_NONBLOCK);
    QDBusUnixFileDescriptor write_end;
    write_end.giveFileDescriptor(ends[1]);
    return write_end;
  }
  // A call of the test's own: answered only after every call sent before it on its connection.
  void Mark() { ++marks; }

 public:
  // True once every copy of the write end is closed.
  bool released() const {
    char c;
    return read_end >= 0 && ::read(read_end, &c, 1) == 0;
  }
};

namespace {

using tessari::testing::wait_for;

class KeepAwakeTest : public ::testing::Test {
 protected:
  KeepAwakeTest()
      : service_bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-logind")) {}
  ~KeepAwakeTest() override {
    service_bus_.unregisterService("org.freedesktop.login1");
    service_bus_.unregisterObject("/org/freedesktop/login1");
    QDBusConnection::disconnectFromBus("fake-logind");
  }

  void serve() {
    ASSERT_TRUE(service_bus_.isConnected());
    ASSERT_TRUE(service_bus_.registerObject("/org/freedesktop/login1", &logind_,
                                            QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service_bus_.registerService("org.freedesktop.login1"));
  }

  // Calls logind on the connection keep-awake uses and waits for the answer: by then logind has
  // taken every request sent before, their answers were handled and their watchers are gone.
  void round_trip() {
    const int before = logind_.marks;
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Mark")));
    bool answered = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &watcher,
                     [&] { answered = true; });
    ASSERT_TRUE(wait_for([&] { return answered; })) << "logind never answered";
    ASSERT_FALSE(watcher.isError()) << watcher.error().message().toStdString();
    ASSERT_EQ(logind_.marks, before + 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QDBusConnection service_bus_;
  FakeLogind logind_;
};

TEST_F(KeepAwakeTest, HoldsASleepInhibitorWhileOn) {
  serve();
  int refusals = 0;
  KeepAwake keep_awake(QDBusConnection::sessionBus(), [&] { ++refusals; });
  keep_awake.request(true, true);
  ASSERT_TRUE(wait_for([&] { return keep_awake.held(); }));
  EXPECT_EQ(logind_.asked, QStringList{"sleep|Tessari|keep-awake is on|block"});
  round_trip();
  EXPECT_FALSE(logind_.released());

  keep_awake.request(true, true);  // already held: not asked again
  round_trip();
  EXPECT_EQ(logind_.asked.size(), 1);
  EXPECT_FALSE(logind_.released());

  keep_awake.request(false, true);
  EXPECT_FALSE(keep_awake.held());
  ASSERT_TRUE(wait_for([&] { return logind_.released(); }));
  EXPECT_EQ(refusals, 0);
}

TEST_F(KeepAwakeTest, WithdrawnBeforeTheAnswerHoldsNothing) {
  serve();
  KeepAwake keep_awake(QDBusConnection::sessionBus(), {});
  keep_awake.request(true, true);
  keep_awake.request(false, true);
  ASSERT_TRUE(wait_for([&] { return logind_.asked.size() == 1; }));
  ASSERT_TRUE(wait_for([&] { return logind_.released(); }));
  EXPECT_FALSE(keep_awake.held());
}

TEST_F(KeepAwakeTest, ARefusalIsTold) {
  logind_.refuse = true;
  serve();
  int refusals = 0;
  KeepAwake keep_awake(QDBusConnection::sessionBus(), [&] { ++refusals; });
  keep_awake.request(true, true);
  ASSERT_TRUE(wait_for([&] { return refusals == 1; }));
  EXPECT_FALSE(keep_awake.held());
}

TEST_F(KeepAwakeTest, ARefusalIsToldOnlyWhenTheRequestAskedForIt) {
  logind_.refuse = true;
  serve();
  int refusals = 0;
  KeepAwake keep_awake(QDBusConnection::sessionBus(), [&] { ++refusals; });
  keep_awake.request(true, false);
  ASSERT_TRUE(wait_for([&] { return logind_.asked.size() == 1; }));
  round_trip();
  EXPECT_EQ(refusals, 0);

  // A request that wants to hear of a refusal while a quiet one is on its way hears of it.
  keep_awake.request(true, false);
  keep_awake.request(true, true);
  ASSERT_TRUE(wait_for([&] { return refusals == 1; }));
  round_trip();
  EXPECT_EQ(logind_.asked.size(), 2);
  EXPECT_EQ(refusals, 1);
}

class HostKeepAwakeTest : public KeepAwakeTest {
 protected:
  HostKeepAwakeTest() : shared_(app_with_log()) {
    QtHostOptions options = tessari::testing::test_host_options();
    options.shared = &shared_;
    options.keep_awake_on_session_bus = true;
    host_ = std::make_unique<QtHost>(options);
  }
  App app_with_log() {
    log_ = test_app_.app.paths.logs / "tessari-app.log";
    return std::move(test_app_.app);
  }
  std::string log_text() {
    auto app = shared_.lock();
    return tessari::testing::read_file(log_);
  }

  tessari::testing::TestApp test_app_;
  std::filesystem::path log_;
  SharedApp shared_;
  std::unique_ptr<QtHost> host_;
};

TEST_F(HostKeepAwakeTest, TheHostLogsARefusalOfASettingsChange) {
  // No logind on this bus at all: the request fails and the host writes the log line.
  host_->request_keep_awake(true, KeepAwakeRefusal::logged);
  ASSERT_TRUE(wait_for([&] { return !log_text().empty(); }));
  EXPECT_EQ(log_text(), "settings: the system refused the keep-awake request\n");
}

TEST_F(HostKeepAwakeTest, TheStartUpRequestLogsNoRefusal) {
  logind_.refuse = true;
  serve();
  host_->request_keep_awake(true, KeepAwakeRefusal::not_logged);
  ASSERT_TRUE(wait_for([&] { return logind_.asked.size() == 1; }));
  round_trip();
  EXPECT_EQ(log_text(), "");

  // The same refusal of a later change is logged.
  host_->request_keep_awake(false, KeepAwakeRefusal::logged);
  host_->request_keep_awake(true, KeepAwakeRefusal::logged);
  ASSERT_TRUE(wait_for([&] { return !log_text().empty(); }));
  EXPECT_EQ(log_text(), "settings: the system refused the keep-awake request\n");
  EXPECT_EQ(logind_.asked.size(), 2);
}

}  // namespace
}  // namespace tessari::host

#include "keep_awake_test.moc"
