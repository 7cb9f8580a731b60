// The page bridge: calls from the main page reach the dispatcher with the view's label and
// their answers come back; events reach the page; the update page has no bridge; views stay
// on our own pages.
#include <gtest/gtest.h>

#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <thread>

#include "host/host_support.hpp"
#include "src/host/host_window.hpp"
#include "src/host/qt_host.hpp"
#include "src/window/page_view.hpp"

namespace tessari::host {
namespace {

using tessari::testing::FakeDispatcher;
using tessari::testing::run_js;
using tessari::testing::wait_for;
using tessari::testing::wait_js;
using tessari::testing::web_view;

// Each test gets a fresh QtHost with a FakeDispatcher. After set_dispatcher the host owns the
// dispatcher, and the fixture keeps only a raw pointer for reading answers and calls.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : host_(tessari::testing::test_host_options()) {
    auto dispatcher = std::make_unique<FakeDispatcher>();
    dispatcher_ = dispatcher.get();
    host_.set_dispatcher(std::move(dispatcher));
  }

  // Waits until the main view exists, its document is complete and the page has set bridgeReady,
  // so a test's calls and events go to a working bridge. Failures here are EXPECTs, so the test
  // goes on with whatever page is there.
  QWebEnginePage* main_page() {
    host_.show_main_window();
    EXPECT_TRUE(wait_for([&] { return host_.view("main") != nullptr; }));
    QWebEnginePage* page = web_view(host_, "main")->page();
    EXPECT_TRUE(wait_js(page, "document.readyState === 'complete' && window.bridgeReady === true"));
    return page;
  }

  QtHost host_;
  FakeDispatcher* dispatcher_ = nullptr;
};

// The dispatcher's answer text reaches the page parsed as JSON. The arguments reach the dispatcher
// as compact JSON under the label "main".
TEST_F(BridgeTest, InvokeResolvesWithTheDispatchersAnswer) {
  QWebEnginePage* page = main_page();
  dispatcher_->answer = R"({"state":"running","n":[1,2]})";
  run_js(page,
         "window.tessari.invoke('ui_state', {keyId: 'k', justMe: true})"
         "  .then(v => { window.answer = JSON.stringify(v); },"
         "        e => { window.failure = JSON.stringify(e); });");
  // Waiting for either outcome lets a rejection fail the comparison below instead of timing out.
  ASSERT_TRUE(wait_js(page, "window.answer !== undefined || window.failure !== undefined"));
  EXPECT_EQ(run_js(page, "window.answer").toString(), R"({"state":"running","n":[1,2]})");

  const auto calls = dispatcher_->recorded();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].label, "main");
  EXPECT_EQ(calls[0].name, "ui_state");
  EXPECT_EQ(calls[0].args, R"({"keyId":"k","justMe":true})");
}

// With answers_ok false, each invoke rejects with the dispatcher's answer as its reason. An invoke
// with no arguments sends "{}".
TEST_F(BridgeTest, InvokeRejectsWithTheErrorAndDefaultsToNoArguments) {
  QWebEnginePage* page = main_page();
  dispatcher_->answers_ok = false;
  dispatcher_->answer = R"("Command nope not found")";
  run_js(page,
         "Promise.allSettled([window.tessari.invoke('nope'), window.tessari.invoke('nope2')])"
         "  .then(r => { window.settled = JSON.stringify(r); });");
  ASSERT_TRUE(wait_js(page, "window.settled !== undefined"));
  EXPECT_EQ(run_js(page, "window.settled").toString(),
            R"([{"status":"rejected","reason":"Command nope not found"},)"
            R"({"status":"rejected","reason":"Command nope not found"}])");
  const auto calls = dispatcher_->recorded();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, "{}");
  EXPECT_EQ(calls[1].name, "nope2");
}

// Events emitted from another thread still reach the page's listeners. An event with no listener
// is dropped, and the function listen returns removes its listener.
TEST_F(BridgeTest, EventsFromAnyThreadReachTheListeners) {
  QWebEnginePage* page = main_page();
  run_js(
      page,
      "window.seen = [];"
      "window.tessari.listen('tessari://changed', p => window.seen.push(['changed', p]));"
      "window.stop = window.tessari.listen('tessari://show', p => window.seen.push(['show', p]));");
  std::thread([&] {
    host_.emit_event("tessari://changed", "null");
    host_.emit_event("tessari://show", "\"settings\"");
    host_.emit_event("tessari://other", "1");
  }).join();
  ASSERT_TRUE(wait_js(page, "window.seen.length === 2"));
  EXPECT_EQ(run_js(page, "JSON.stringify(window.seen)").toString(),
            R"([["changed",null],["show","settings"]])");

  // show is emitted before changed, so if the stopped listener still fired, the third entry would
  // be show rather than changed.
  run_js(page, "window.stop();");
  host_.emit_event("tessari://show", "\"settings\"");
  host_.emit_event("tessari://changed", "null");
  ASSERT_TRUE(wait_js(page, "window.seen.length === 3"));
  EXPECT_EQ(run_js(page, "window.seen[2][0]").toString(), "changed");
}

// The update view is opened with its phase in the fragment. It gets neither window.tessari nor
// window.qt, and nothing from it reaches the dispatcher.
TEST_F(BridgeTest, TheUpdatePageHasNoBridge) {
  main_page();
  host_.open_update_window("s=done&l=Updated%20to%200.9.19", false);
  ASSERT_TRUE(wait_for([&] { return host_.view("update") != nullptr; }));
  QWebEnginePage* page = web_view(host_, "update")->page();
  // The view's first document is an empty one, complete at once: wait for the update page's.
  ASSERT_TRUE(
      wait_js(page, "location.protocol === 'tessari:' && document.readyState === 'complete'"));
  EXPECT_EQ(run_js(page, "typeof window.tessari + ' ' + typeof window.qt").toString(),
            "undefined undefined");
  EXPECT_EQ(run_js(page, "location.hash").toString(), "#s=done&l=Updated%20to%200.9.19");
  EXPECT_TRUE(dispatcher_->recorded().empty());
}

// A navigation to another site and one to our scheme with another host are both refused. The page
// keeps its address and its script state.
TEST_F(BridgeTest, ViewsStayOnOurOwnPages) {
  QWebEnginePage* page = main_page();
  auto* host_page = qobject_cast<HostPage*>(page);
  ASSERT_NE(host_page, nullptr);
  std::vector<QString> refused;
  QObject::connect(host_page, &HostPage::navigation_refused, host_page,
                   [&](const QUrl& url) { refused.push_back(url.toString()); });
  // How each navigation ended: a refused one is stopped, never loaded nor failed.
  std::vector<std::pair<std::string, QWebEngineLoadingInfo::LoadStatus>> ended;
  QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                   [&](const QWebEngineLoadingInfo& info) {
                     // Start notices are skipped, leaving one entry per navigation that ended.
                     if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
                       ended.emplace_back(info.url().toString().toStdString(), info.status());
                     }
                   });

  run_js(page, "window.marker = 'still here'; location.href = 'https://example.com/';");
  ASSERT_TRUE(wait_for([&] { return refused.size() == 1; }));
  run_js(page, "location.href = 'tessari://elsewhere/index.html';");
  ASSERT_TRUE(wait_for([&] { return refused.size() == 2; }));
  EXPECT_EQ(refused[0], "https://example.com/");
  EXPECT_EQ(refused[1], "tessari://elsewhere/index.html");
  // The full list is compared below, so any extra load end would fail the test.
  ASSERT_TRUE(wait_for([&] { return ended.size() >= 2; })) << "the navigations never ended";
  const auto stopped = QWebEngineLoadingInfo::LoadStoppedStatus;
  EXPECT_EQ(ended,
            (std::vector<std::pair<std::string, QWebEngineLoadingInfo::LoadStatus>>{
                {"https://example.com/", stopped}, {"tessari://elsewhere/index.html", stopped}}));
  // window.marker surviving shows that no new document replaced the page.
  EXPECT_EQ(page->url().toString(), "tessari://app/index.html");
  EXPECT_EQ(run_js(page, "window.marker").toString(), "still here");

  // No new windows, not even of our own pages.
  EXPECT_EQ(run_js(page, "String(window.open('tessari://app/index.html'))").toString(), "null");
}

}  // namespace
}  // namespace tessari::host
