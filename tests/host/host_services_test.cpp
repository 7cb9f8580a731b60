// The host's services: notifications without a tray, the opener, the folder picker, ending the
// loop from another thread, and a host that has shut down.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileDialog>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string_view>
#include <thread>

#include "hooks/test_hooks.hpp"
#include "host/host_support.hpp"
#include "src/host/host_window.hpp"
#include "src/host/qt_host.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::host {

// Records the Notify calls of the notification service.
class FakeNotifications final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // Each Notify call appends one entry, "app|summary|body|timeout", in the order of the calls.
  QStringList seen;

 public slots:
  // This is exported as a slot, so a D-Bus Notify call on the registered path reaches it. Only
  // app, summary, body and timeout are recorded.
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    (void)replaces, (void)icon, (void)actions, (void)hints;
    seen << (app + "|" + summary + "|" + body + "|" + QString::number(timeout));
    // The reply carries notification id 1.
    return 1;
  }
};

namespace {

using tessari::testing::answer_file_dialog_with;
using tessari::testing::ready;
using tessari::testing::wait_for;

// With no tray, the host's notification is expected at the desktop notification service on the
// session bus. The fake takes that service name on its own connection.
TEST(HostServices, NotifiesThroughTheDesktopServiceWithoutATray) {
  // On a display with a tray, the test fails here rather than test something other than the
  // no-tray case.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable())
      << "this test wants a display without a tray";
  // A separate named connection owns the service name, so it can be unregistered and dropped at
  // the end.
  auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notifications");
  FakeNotifications service;
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &service,
                                 QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));

  QtHost host(tessari::testing::test_host_options());
  // The calling thread has ended before the wait. The fake's slot runs on this thread, so the
  // entry appears only once wait_for turns the loop.
  std::thread([&] { host.notify("Tessari", "The address is unreachable"); }).join();
  ASSERT_TRUE(wait_for([&] { return !service.seen.isEmpty(); }));
  // The summary repeats the app name, and the timeout is -1.
  EXPECT_EQ(service.seen, QStringList{"Tessari|Tessari|The address is unreachable|-1"});

  bus.unregisterService("org.freedesktop.Notifications");
  QDBusConnection::disconnectFromBus("fake-notifications");
}

// A script named xdg-open is written into the folder named by TESSARI_HOST_BIN. It writes each
// argument followed by '|'.
TEST(HostServices, OpensWebAddressesWithTheDesktopOpener) {
  // A stand-in for xdg-open, first on the PATH the tests started with, records what it was
  // given.
  const char* bin = ::getenv("TESSARI_HOST_BIN");
  ASSERT_NE(bin, nullptr) << "run through with_display.sh";
  const tessari::testing::TempDir temp("tessari-opener");
  const auto opener = std::filesystem::path(bin) / "xdg-open";
  const auto opened = temp.path() / "opened";
  {
    std::ofstream script(opener);
    // The output goes to a .tmp file that is then moved onto the final name. The test polls for
    // the file's existence and reads it at once, so it never sees a half-written file.
    script << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << opened.string() << ".tmp'\nmv '"
           << opened.string() << ".tmp' '" << opened.string() << "'\n";
  }
  // owner_all gives the owner read, write and execute, enough for the script to run.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

  QtHost host(tessari::testing::test_host_options());
  auto result = std::async(std::launch::async, [&] {
    return host.open_url("http://127.0.0.1:8787/setup?view=steps&store=r2");
  });
  // The status and the recorded file are awaited separately, since the script may still be writing
  // after open_url answers.
  ASSERT_TRUE(wait_for(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(result.get());
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(opened); }));
  // There is one argument: the whole address, query kept, then the script's '|'.
  EXPECT_EQ(tessari::testing::read_file(opened),
            "http://127.0.0.1:8787/setup?view=steps&store=r2|");
  std::filesystem::remove(opener);
}

// Each refused address yields a failed status whose error repeats it. file, javascript, ftp and
// smb addresses, a scheme with no host, and plain text are all refused.
TEST(HostServices, TheOpenerTakesOnlyWebAddressesAndFullPaths) {
  QtHost host(tessari::testing::test_host_options());
  for (const char* url : {"file:///etc/hostname", "javascript:alert(1)", "ftp://example.com/",
                          "https://", "not an address", "smb://nas/share"}) {
    auto status = host.open_url(url);
    ASSERT_FALSE(status) << url;
    EXPECT_EQ(status.error(), std::string(url) + " is not a web address");
  }
  // open_path refuses a relative path with a message of its own.
  auto status = host.open_path("relative/folder");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "relative/folder is not a full path");
}

// pick_folder runs on an async thread. The timer callback selects the clips subfolder and accepts,
// then a second round rejects.
TEST(HostServices, PicksAFolderFromAnotherThread) {
  const tessari::testing::TempDir temp("tessari-picker");
  const auto& start = temp.path();
  std::filesystem::create_directories(start / "clips");
  QtHost host(tessari::testing::test_host_options());

  QString title, shown;
  answer_file_dialog_with([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    shown = dialog->directory().absolutePath();
    // The full path of clips is selected, and it comes back as the picked folder.
    dialog->selectFile(QString::fromStdString((start / "clips").string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  auto picked = std::async(std::launch::async,
                           [&] { return host.pick_folder(start, "Where should the clips go?"); });
  ASSERT_TRUE(wait_for([&] { return ready(picked); }));
  EXPECT_EQ(picked.get(), start / "clips");
  EXPECT_EQ(title, "Where should the clips go?");
  // The picker opens in the start folder it was given.
  EXPECT_EQ(shown.toStdString(), start.string());

  answer_file_dialog_with([](QFileDialog* dialog) { dialog->reject(); });
  auto cancelled = std::async(std::launch::async, [&] { return host.pick_folder(start, "t"); });
  ASSERT_TRUE(wait_for([&] { return ready(cancelled); }));
  EXPECT_EQ(cancelled.get(), std::nullopt);
}

// The scripted name here is TESSARI_TEST_PICKER; each pick records its title and start folder,
// tab-separated, in the ".asked" file.
TEST(HostServices, AScriptedPickerAnswersFromItsFileAndRecordsTheRequest) {
  const tessari::testing::TempDir temp("tessari-scripted-picker");
  const auto answer = temp.path() / "picker-answer";
  auto options = tessari::testing::test_host_options();
  options.dialogs = test_hooks::scripted_dialogs([&](const char* name) -> const char* {
    return std::string_view(name) == "TESSARI_TEST_PICKER" ? answer.c_str() : nullptr;
  });
  QtHost host(std::move(options));
  const auto pick = [&](const std::filesystem::path& start) {
    auto picked = std::async(std::launch::async, [&] { return host.pick_folder(start, "Folder"); });
    EXPECT_TRUE(wait_for([&] { return ready(picked); }));
    return picked.get();
  };

  // The picker starts in its folder, or in the nearest one above it that is there.
  const std::string videos = temp.path() / "home" / "Videos";
  // Only Videos/tessari is created; "not there" under it and gone/deeper are missing.
  std::filesystem::create_directories(videos + "/tessari");
  EXPECT_EQ(pick(videos + "/tessari"), std::nullopt);  // no answer file: a cancel
  std::ofstream(answer) << "/srv/picked clips\n";
  // The answer comes from the file even though this start folder does not exist.
  EXPECT_EQ(pick(videos + "/tessari/not there"), std::filesystem::path("/srv/picked clips"));
  std::ofstream(answer, std::ios::trunc) << "";
  EXPECT_EQ(pick(videos + "/gone/deeper"), std::nullopt);
  // The recorded starts are tessari, tessari again (the nearest folder above "not there"), then
  // Videos for gone/deeper.
  EXPECT_EQ(
      tessari::testing::read_file(answer.string() + ".asked"),
      "Folder\t" + videos + "/tessari\nFolder\t" + videos + "/tessari\nFolder\t" + videos + "\n");
}

// end_event_loop, called from another thread, makes QApplication::exec return the given code.
TEST(HostServices, EndsTheLoopWithTheCodeFromAnotherThread) {
  QtHost host(tessari::testing::test_host_options());
  std::thread ender;
  // A zero timer starts the thread, so it runs only once exec has begun its loop. ender is joined
  // after exec returns, because a joinable std::thread must not be destroyed.
  QTimer::singleShot(0, [&] { ender = std::thread([&] { EXPECT_TRUE(host.end_event_loop(7)); }); });
  EXPECT_EQ(QApplication::exec(), 7);
  ender.join();
}

// After shut_down, requests from this thread and from others are refused or do nothing, and no
// window comes back.
TEST(HostServices, AfterShutDownEveryRequestIsDropped) {
  QtHost host(tessari::testing::test_host_options());
  host.show_main_window();
  // The test waits until the main view exists, so shut_down has a window to remove.
  ASSERT_TRUE(wait_for([&] { return host.view("main") != nullptr; }));
  host.shut_down();
  EXPECT_EQ(host.main_window(), nullptr);
  // post answers false and its task never runs; ADD_FAILURE would report it if it did.
  EXPECT_FALSE(host.post([] { ADD_FAILURE() << "ran after shut-down"; }));
  EXPECT_FALSE(host.end_event_loop(0));
  // These calls return from another thread after shut-down. set_icon still reports success, the
  // picker answers a cancel and open_url fails.
  std::thread([&] {
    host.emit_event("tessari://changed", "null");
    host.show_main_window();
    host.open_update_window("s=done", false);
    host.notify("t", "b");
    EXPECT_TRUE(host.tray()->set_icon("tray-running"));
    EXPECT_EQ(host.pick_folder("/tmp", "t"), std::nullopt);
    EXPECT_FALSE(host.open_url("https://example.com/"));
  }).join();
  // Any work those calls posted to this thread is delivered now, so the checks below would see a
  // window it had made.
  tessari::testing::deliver_posted_events();
  EXPECT_EQ(host.update_window(), nullptr);
  EXPECT_EQ(host.main_window(), nullptr);
  EXPECT_EQ(host.view("main"), nullptr);
  EXPECT_EQ(host.view("update"), nullptr);
}

}  // namespace
}  // namespace tessari::host

#include "host_services_test.moc"
