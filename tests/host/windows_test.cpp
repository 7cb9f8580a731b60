// The two windows: "main" is made hidden without a web view, gets its view when first shown,
// and hides when closed (its page frozen meanwhile), its events held until the page takes them;
// "update" is made on demand, refreshed in place, and reports only the owner's close. A page whose
// renderer process is killed is logged and loaded again.
#include <gtest/gtest.h>
#include <signal.h>

#include <QWebChannel>
#include <QWebEngineView>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_support.hpp"
#include "src/host/host_window.hpp"
#include "src/host/qt_host.hpp"
#include "src/window/page_bridge.hpp"
#include "src/window/page_view.hpp"
#include "src/window/renderer_watch.hpp"
#include "support/read_file.hpp"
#include "support/test_app.hpp"

namespace tessari::host {
namespace {

using tessari::testing::run_js;
using tessari::testing::wait_for;
using tessari::testing::wait_js;
using tessari::testing::web_view;

// True once every call the host had queued before this one has run.
bool ran_queued_calls(QtHost& host) {
  auto ran = std::make_shared<bool>(false);
  return host.post([ran] { *ran = true; }) && wait_for([&] { return *ran; });
}

TEST(MainWindow, HiddenWithoutAViewUntilFirstShown) {
  QtHost host(tessari::testing::test_host_options());
  ASSERT_NE(host.main_window(), nullptr);
  ASSERT_TRUE(ran_queued_calls(host));
  EXPECT_FALSE(host.main_window()->isVisible());
  EXPECT_EQ(host.view("main"), nullptr);
  EXPECT_FALSE(host.has_window_part()) << "the web part is made on first show";
  // An event before the page exists is dropped: handled without a view, and never sent later.
  host.emit_event("tessari://changed", "\"early\"");
  ASSERT_TRUE(ran_queued_calls(host));
  EXPECT_EQ(host.view("main"), nullptr);

  std::thread([&] { host.show_main_window(); }).join();
  ASSERT_TRUE(wait_for([&] { return host.main_window()->isVisible(); }));
  HostWindow* window = host.main_window();
  EXPECT_EQ(window->windowTitle(), "Tessari");
  EXPECT_EQ(window->size(), QSize(760, 640));
  EXPECT_EQ(window->minimumSize(), QSize(520, 460));
  ASSERT_NE(host.view("main"), nullptr);

  QWebEnginePage* page = web_view(host, "main")->page();
  auto* bridge = qobject_cast<PageBridge*>(page->webChannel()->registeredObjects().value("bridge"));
  ASSERT_NE(bridge, nullptr);
  std::vector<std::string> sent;
  QObject::connect(bridge, &PageBridge::event, bridge,
                   [&](const QString& name, const QString& payload) {
                     sent.push_back((name + " " + payload).toStdString());
                   });
  ASSERT_TRUE(wait_js(page, "document.readyState === 'complete' && window.bridgeReady === true"));
  run_js(page,
         "window.seen = [];"
         "window.tessari.listen('tessari://changed', p => window.seen.push(p));");
  host.emit_event("tessari://changed", "\"late\"");
  ASSERT_TRUE(wait_js(page, "window.seen.length >= 1"));
  EXPECT_EQ(run_js(page, "JSON.stringify(window.seen)").toString(), R"(["late"])");
  EXPECT_EQ(sent, std::vector<std::string>{R"(tessari://changed "late")"});
}

// The main page opens in the desktop's scheme, as the App last read it from the portal: the
// engine starts once per process, so each scheme is a test (and a process) of its own.
void opens_in_the_desktops_scheme(bool dark) {
  tessari::testing::TestApp t;
  t.app.dark_theme = dark;
  SharedApp shared(std::move(t.app));
  QtHostOptions options = tessari::testing::test_host_options();
  options.shared = &shared;
  QtHost host(options);
  host.show_main_window();
  ASSERT_TRUE(wait_for([&] { return web_view(host, "main") != nullptr; }));
  QWebEnginePage* page = web_view(host, "main")->page();
  ASSERT_TRUE(wait_js(page, "document.readyState === 'complete'"));
  EXPECT_EQ(run_js(page, "matchMedia('(prefers-color-scheme: dark)').matches").toBool(), dark);
  EXPECT_EQ(run_js(page, "matchMedia('(prefers-color-scheme: light)').matches").toBool(), !dark);
}

TEST(MainPage, OpensInTheDesktopsDarkScheme) {
  opens_in_the_desktops_scheme(true);
}

TEST(MainPage, OpensInTheDesktopsLightScheme) {
  opens_in_the_desktops_scheme(false);
}

TEST(MainWindow, ClosingHidesItAndKeepsThePageFrozen) {
  QtHost host(tessari::testing::test_host_options());
  host.show_main_window();
  ASSERT_TRUE(wait_for([&] { return host.view("main") != nullptr; }));
  QWebEngineView* view = web_view(host, "main");
  QWebEnginePage* page = view->page();
  ASSERT_TRUE(wait_js(page, "document.readyState === 'complete' && window.bridgeReady === true"));
  run_js(page,
         "window.kept = 42; window.seen = [];"
         "window.tessari.listen('tessari://changed', p => window.seen.push(p));");

  EXPECT_FALSE(host.main_window()->close());      // the close is refused...
  EXPECT_FALSE(host.main_window()->isVisible());  // ...and the window hidden instead
  ASSERT_NE(host.main_window(), nullptr);
  // Hidden, the page runs nothing; what the host tells it meanwhile waits, the latest of each.
  ASSERT_TRUE(
      wait_for([&] { return page->lifecycleState() == QWebEnginePage::LifecycleState::Frozen; }));
  host.emit_event("tessari://changed", "\"first\"");
  host.emit_event("tessari://changed", "\"second\"");

  host.show_main_window();
  ASSERT_TRUE(wait_for([&] { return host.main_window()->isVisible(); }));
  EXPECT_EQ(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
  EXPECT_EQ(web_view(host, "main"), view);
  EXPECT_EQ(run_js(page, "window.kept").toInt(), 42);
  ASSERT_TRUE(wait_js(page, "window.seen.length >= 1"));
  EXPECT_EQ(run_js(page, "JSON.stringify(window.seen)").toString(), R"(["second"])");

  host.hide_main_window();
  ASSERT_TRUE(wait_for([&] { return !host.main_window()->isVisible(); }));
}

// Counts the calls queued for the host's own object (a plain QObject) on the GUI thread.
class HostCalls final : public QObject {
 public:
  HostCalls() { QCoreApplication::instance()->installEventFilter(this); }
  ~HostCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::MetaCall && receiver->metaObject() == &QObject::staticMetaObject) {
      ++count;
    }
    return false;
  }
  int count = 0;
};

// While the page is hidden its news waits in the host, queuing nothing on the GUI thread (which
// would wake it); the page hears the latest once it shows.
TEST(MainWindow, NewsForAHiddenPageQueuesNothingOnTheGuiThread) {
  QtHost host(tessari::testing::test_host_options());
  host.show_main_window();
  ASSERT_TRUE(wait_for([&] { return host.view("main") != nullptr; }));
  QWebEnginePage* page = web_view(host, "main")->page();
  ASSERT_TRUE(wait_js(page, "document.readyState === 'complete' && window.bridgeReady === true"));
  run_js(page,
         "window.seen = []; window.tessari.listen('tessari://changed', p => window.seen.push(p));");
  host.hide_main_window();
  ASSERT_TRUE(wait_for([&] { return !host.main_window()->isVisible(); }));
  ASSERT_TRUE(ran_queued_calls(host));

  {
    // Watched only while the news comes: later, the engine's own objects come and go.
    HostCalls calls;
    std::thread([&] {
      for (const char* payload : {"1", "2", "3"}) host.emit_event("tessari://changed", payload);
    }).join();
    tessari::testing::deliver_posted_events();
    EXPECT_EQ(calls.count, 0);
  }

  host.show_main_window();
  ASSERT_TRUE(wait_for([&] { return host.main_window()->isVisible(); }));
  ASSERT_TRUE(wait_js(page, "window.seen.length >= 1"));
  EXPECT_EQ(run_js(page, "JSON.stringify(window.seen)").toString(), "[3]");
}

// A new document of the page takes events once its own bridge is ready; a change of the address
// fragment is no new document.
TEST(MainWindow, EventsWaitForAReloadedPageAndPassAFragmentChange) {
  QtHost host(tessari::testing::test_host_options());
  host.show_main_window();
  ASSERT_TRUE(wait_for([&] { return host.view("main") != nullptr; }));
  QWebEnginePage* page = web_view(host, "main")->page();
  ASSERT_TRUE(wait_js(page, "window.bridgeReady === true"));

  run_js(page, "location.hash = '#elsewhere';");
  ASSERT_TRUE(wait_js(page, "location.hash === '#elsewhere'"));
  host.emit_event("tessari://changed", "\"after the fragment\"");
  ASSERT_TRUE(wait_js(page, "window.seenAtStart.length === 1"));
  EXPECT_EQ(run_js(page, "window.seenAtStart[0]").toString(), "after the fragment");

  run_js(page, "window.before = true;");
  bool reloading = false;
  QObject::connect(page, &QWebEnginePage::loadStarted, page, [&] { reloading = true; });
  page->triggerAction(QWebEnginePage::Reload);
  ASSERT_TRUE(wait_for([&] { return reloading; }));
  host.emit_event("tessari://changed", "\"during the reload\"");
  ASSERT_TRUE(wait_js(page, "window.before === undefined && window.seenAtStart.length === 1"));
  EXPECT_EQ(run_js(page, "JSON.stringify(window.seenAtStart)").toString(),
            R"(["during the reload"])");
}

// After a hidden start the tray's Settings item shows the window and tells the page at once,
// before the page exists: the real settings page gets the event once its bridge is ready.
TEST(MainWindow, AShowToldBeforeThePageExistsOpensTheSettingsScreen) {
  QtHostOptions options = tessari::testing::test_host_options();
  options.page_root = QStringLiteral(":/ui");
  QtHost host(options);
  auto dispatcher = std::make_unique<tessari::testing::FakeDispatcher>();
  dispatcher->answer = tessari::testing::read_file(TESSARI_TEST_DATA "/ui_state/running.json");
  ASSERT_FALSE(dispatcher->answer.empty());
  host.set_dispatcher(std::move(dispatcher));

  std::thread([&] {
    host.show_main_window();
    host.emit_event("tessari://show", "\"settings\"");
  }).join();
  ASSERT_TRUE(wait_for([&] { return host.view("main") != nullptr; }));
  QWebEnginePage* page = web_view(host, "main")->page();
  const QString shown = QStringLiteral(
      "[...document.querySelectorAll('section.screen')].filter(s => !s.hidden).map(s => s.id)"
      ".join(',')");
  ASSERT_TRUE(wait_js(page, shown + " === 'screen-settings'"))
      << run_js(page, shown).toString().toStdString();
  EXPECT_EQ(run_js(page, "document.querySelector('.tab[aria-current]').dataset.screen").toString(),
            "settings");
}

class UpdateWindowTest : public ::testing::Test {
 protected:
  UpdateWindowTest() : host_(options()) {}
  QtHostOptions options() {
    QtHostOptions o = tessari::testing::test_host_options();
    o.on_update_window_closed = [this] { ++closed_; };
    return o;
  }
  QtHost host_;
  int closed_ = 0;
};

TEST_F(UpdateWindowTest, MadeOnceAndPointedAtEachNewFragment) {
  std::thread([&] { host_.open_update_window("s=installing&l=Updating", true); }).join();
  ASSERT_TRUE(wait_for([&] { return host_.update_window() != nullptr; }));
  HostWindow* window = host_.update_window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(360, 176));
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(web_view(host_, "update")->page()->backgroundColor(), QColor("#191816"));
  QWebEnginePage* page = web_view(host_, "update")->page();
  // The first document may still be the blank one: wait for the update page itself.
  ASSERT_TRUE(
      wait_js(page, "location.protocol === 'tessari:' && document.readyState === 'complete'"));
  run_js(page, "window.loads = (window.loads || 0) + 1;");

  host_.open_update_window("s=done&l=Updated%20to%200.9.19", false);
  ASSERT_TRUE(wait_js(page, "location.hash === '#s=done&l=Updated%20to%200.9.19'"));
  EXPECT_EQ(host_.update_window(), window);
  EXPECT_EQ(run_js(page, "window.loads").toInt(), 1);  // the same document, not a reload
  EXPECT_EQ(page->url().toString(QUrl::FullyEncoded),
            "tessari://app/update.html#s=done&l=Updated%20to%200.9.19");
}

TEST_F(UpdateWindowTest, LightBackgroundWhenTheThemeIsLight) {
  host_.open_update_window("s=starting&l=Starting%200.9.19", false);
  ASSERT_TRUE(wait_for([&] { return host_.update_window() != nullptr; }));
  EXPECT_EQ(web_view(host_, "update")->page()->backgroundColor(), QColor("#ECEDEF"));
}

TEST_F(UpdateWindowTest, TheOwnersCloseIsReportedTheHostsIsNot) {
  host_.open_update_window("s=starting&l=Starting", false);
  ASSERT_TRUE(wait_for([&] { return host_.update_window() != nullptr; }));
  host_.close_update_window();
  ASSERT_TRUE(wait_for([&] { return host_.update_window() == nullptr; }));
  EXPECT_EQ(closed_, 0);

  host_.open_update_window("s=starting&l=Starting", false);
  ASSERT_TRUE(wait_for([&] { return host_.update_window() != nullptr; }));
  host_.update_window()->close();  // as the owner closes it
  ASSERT_TRUE(wait_for([&] { return host_.update_window() == nullptr; }));
  EXPECT_EQ(closed_, 1);
}

// A renderer that keeps ending soon after each load is loaded again after waits that grow to a
// cap, never at once after the first.
TEST(RendererWatch, WaitsGrowToACapWhileTheRendererKeepsEnding) {
  using std::chrono::milliseconds;
  EXPECT_EQ(RendererWatch::wait_after(0), milliseconds(0));
  EXPECT_GE(RendererWatch::wait_after(1), milliseconds(1000));
  milliseconds last = RendererWatch::wait_after(1);
  for (int ends = 2; ends <= 12; ++ends) {
    const milliseconds wait = RendererWatch::wait_after(ends);
    EXPECT_TRUE(wait > last || wait == RendererWatch::wait_after(100)) << ends << " ends";
    last = wait;
  }
  EXPECT_EQ(last, RendererWatch::wait_after(100));
  EXPECT_LE(last, milliseconds(120000));
  EXPECT_EQ(RendererWatch::wait_after(1 << 30), last);
}

// A host whose App keeps the log the test reads.
class RendererEndTest : public ::testing::Test {
 protected:
  RendererEndTest() : logs_(t_.app.paths.logs), shared_(std::move(t_.app)), host_(options()) {}
  QtHostOptions options() {
    QtHostOptions o = tessari::testing::test_host_options();
    o.shared = &shared_;
    return o;
  }
  std::string log() const { return tessari::testing::read_file(logs_ / "tessari-app.log"); }
  bool logged(const std::string& line) {
    return wait_for([&] { return log().find(line + "\n") != std::string::npos; });
  }
  // Kills the page's renderer as the out-of-memory killer does; answers whether one ran.
  static bool kill_renderer(QWebEnginePage* page) {
    const qint64 pid = page->renderProcessPid();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
  }

  tessari::testing::TestApp t_;
  std::filesystem::path logs_;
  SharedApp shared_;
  QtHost host_;
};

TEST_F(RendererEndTest, TheUpdatePageLoadsAgainAtItsAddressWithTheFragment) {
  host_.open_update_window("s=starting&l=Starting%200.9.19", false);
  ASSERT_TRUE(wait_for([&] { return web_view(host_, "update") != nullptr; }));
  QWebEnginePage* page = web_view(host_, "update")->page();
  ASSERT_TRUE(
      wait_js(page, "location.protocol === 'tessari:' && document.readyState === 'complete'"));
  run_js(page, "window.before = true;");
  int loaded = 0;
  QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool ok) { loaded += ok; });

  ASSERT_TRUE(kill_renderer(page));
  EXPECT_TRUE(
      logged("tessari: the update page's renderer was killed (exit code 9); loading it again"))
      << log();
  ASSERT_TRUE(wait_for([&] { return loaded >= 1; })) << log();
  EXPECT_TRUE(wait_js(page, "window.before === undefined && document.readyState === 'complete'"));
  EXPECT_EQ(run_js(page, "location.hash").toString(), "#s=starting&l=Starting%200.9.19");
  EXPECT_EQ(page->url().toString(QUrl::FullyEncoded),
            "tessari://app/update.html#s=starting&l=Starting%200.9.19");
}

// Hidden, the page is frozen; its renderer killed then, it loads again once shown, and what the
// host told it meanwhile reaches the new document once its bridge is ready.
TEST_F(RendererEndTest, AHiddenMainPageLoadsAgainOnceShownAndTakesTheHeldNews) {
  host_.show_main_window();
  ASSERT_TRUE(wait_for([&] { return host_.view("main") != nullptr; }));
  QWebEnginePage* page = web_view(host_, "main")->page();
  ASSERT_TRUE(wait_js(page, "document.readyState === 'complete' && window.bridgeReady === true"));
  run_js(page, "window.before = true;");
  host_.hide_main_window();
  ASSERT_TRUE(
      wait_for([&] { return page->lifecycleState() == QWebEnginePage::LifecycleState::Frozen; }));
  int loaded = 0;
  QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool ok) { loaded += ok; });

  ASSERT_TRUE(kill_renderer(page));
  EXPECT_TRUE(
      logged("tessari: the settings page's renderer was killed (exit code 9); loading it "
             "again once its window shows"))
      << log();
  host_.emit_event("tessari://changed", "\"while it was gone\"");
  ASSERT_TRUE(ran_queued_calls(host_));
  EXPECT_EQ(loaded, 0) << "loaded while hidden";

  host_.show_main_window();
  ASSERT_TRUE(wait_for([&] { return loaded >= 1; })) << log();
  EXPECT_EQ(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
  ASSERT_TRUE(wait_js(page, "window.bridgeReady === true && window.seenAtStart.length >= 1"));
  EXPECT_TRUE(run_js(page, "window.before === undefined").toBool());
  EXPECT_EQ(run_js(page, "JSON.stringify(window.seenAtStart)").toString(),
            R"(["while it was gone"])");
}

}  // namespace
}  // namespace tessari::host
