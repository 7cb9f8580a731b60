// The pages' scheme: what it serves, the policy in every page, and what it refuses.
#include "src/window/page_scheme.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QWebEngineView>
#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_support.hpp"
#include "src/host/qt_host.hpp"

namespace tessari::host {
namespace {

using tessari::testing::run_js;
using tessari::testing::wait_for;
using tessari::testing::wait_js;
using tessari::testing::web_view;

const QString test_root = QStringLiteral(":/test-ui");

QByteArray policy_meta() {
  return "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
         QByteArray(page_policy.data(), qsizetype(page_policy.size())) + "\">";
}

// An HTTP server on a loopback port that answers every request with "ok" to any origin, and
// counts the connections it took.
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 8), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ++connections_;
      char request[4096];
      (void)!::recv(connection, request, sizeof request, 0);
      const std::string answer =
          "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 2\r\n"
          "Connection: close\r\n\r\nok";
      (void)!::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The policy's directives, each with its sources.
std::map<std::string, std::vector<std::string>> directives() {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream all{std::string(page_policy)};
  for (std::string part; std::getline(all, part, ';');) {
    std::stringstream words(part);
    std::string name;
    if (!(words >> name)) continue;
    EXPECT_FALSE(out.count(name)) << name << " appears twice";
    auto& sources = out[name];
    for (std::string source; words >> source;) sources.push_back(source);
  }
  return out;
}

// Whatever the policy grows into: pages load only from themselves, nothing inline or evaluated
// runs, there are no plugins, no form posts and no other base address; the one other address
// the page may reach is the bridge's transport.
TEST(PageScheme, PolicyKeepsThePagesToThemselves) {
  using Sources = std::vector<std::string>;
  const auto policy = directives();
  const std::map<std::string, Sources> fixed = {
      {"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"style-src", {"'self'"}},
      {"object-src", {"'none'"}},  {"base-uri", {"'none'"}},   {"form-action", {"'none'"}}};
  for (const auto& [name, sources] : fixed) {
    ASSERT_TRUE(policy.count(name)) << name;
    EXPECT_EQ(policy.at(name), sources) << name;
  }
  for (const auto& [name, sources] : policy) {
    for (const auto& source : sources) {
      EXPECT_EQ(source.find("unsafe"), std::string::npos) << name << " " << source;
      EXPECT_EQ(source.find('*'), std::string::npos) << name << " " << source;
      if (name == "connect-src") continue;
      EXPECT_TRUE(source == "'self'" || source == "'none'" || source == "data:")
          << name << " " << source;
    }
  }
  ASSERT_TRUE(policy.count("connect-src"));
  for (const auto& source : policy.at("connect-src")) {
    EXPECT_TRUE(source == "'self'" || source == "ipc:" || source == "http://bridge.localhost")
        << source;
  }
}

// Every file the pages name (scripts, styles, and what the styles name) is embedded and served;
// a page file left out of the executable fails here.
TEST(PageScheme, EveryFileThePagesNameIsServed) {
  static const QRegularExpression html_ref(R"re((?:src|href)="([^"]+)")re");
  static const QRegularExpression css_ref(R"re(url\("?([^")]+)"?\))re");
  const QString root = QStringLiteral(":/ui");
  QStringList pending = {"/index.html", "/update.html"};
  QStringList served;
  while (!pending.isEmpty()) {
    const QString path = pending.takeFirst();
    if (served.contains(path)) continue;
    const auto reply = find_page(root, path);
    EXPECT_TRUE(reply) << path.toStdString() << " is not served";
    if (!reply) continue;
    served << path;
    const QRegularExpression* refs = path.endsWith(".html")  ? &html_ref
                                     : path.endsWith(".css") ? &css_ref
                                                             : nullptr;
    if (!refs) continue;
    const QString folder = path.left(path.lastIndexOf('/') + 1);
    for (auto it = refs->globalMatch(QString::fromUtf8(reply->body)); it.hasNext();) {
      const QString ref = it.next().captured(1);
      if (!ref.contains(':')) pending << QDir::cleanPath(folder + ref);
    }
  }
  // The walk reached the frame, the screens and the fonts.
  for (const char* path : {"/app.js", "/screens/settings.js", "/fonts/spline-sans.woff2"}) {
    EXPECT_TRUE(served.contains(QString::fromUtf8(path))) << path;
  }
}

TEST(PageScheme, ServesEmbeddedFilesWithTheirTypes) {
  auto page = find_page(test_root, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime, "text/html;charset=utf-8");
  EXPECT_TRUE(page->body.contains("<head>" + policy_meta() + "\n<meta charset"))
      << page->body.toStdString();

  auto script = find_page(test_root, "/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->mime, "text/javascript;charset=utf-8");
  EXPECT_TRUE(script->body.startsWith("window.externalRan = true;\n"));  // no policy in a script
}

TEST(PageScheme, RefusesPathsThatNameNoEmbeddedFile) {
  for (const char* path :
       {"/missing.html", "/", "", "index.html", "/../test-ui/index.html", "/./index.html",
        "//index.html", "/pages/../index.html", "/index.html/", "/\\index.html"}) {
    EXPECT_FALSE(find_page(test_root, QString::fromUtf8(path))) << path;
  }
}

TEST(PageScheme, PolicyGoesFirstIntoTheHead) {
  const QByteArray meta = policy_meta();
  struct Case {
    QByteArray html, expected;
  };
  const Case cases[] = {
      {"<!doctype html><html><head><title>t</title></head></html>",
       "<!doctype html><html><head>" + meta + "<title>t</title></head></html>"},
      {"<!DOCTYPE html><HTML><HEAD lang=x><title>t</title>",
       "<!DOCTYPE html><HTML><HEAD lang=x>" + meta + "<title>t</title>"},
      // A <header> is not the head.
      {"<!doctype html><body><header>h</header></body>",
       "<!doctype html>" + meta + "<body><header>h</header></body>"},
      {"<p>bare</p>", meta + "<p>bare</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_policy(c.html), c.expected) << c.html.toStdString();
}

TEST(PageScheme, PageAddressesAreOnlyOurs) {
  EXPECT_EQ(page_url("index.html").toString(), "tessari://app/index.html");
  EXPECT_TRUE(is_page_url(QUrl("tessari://app/update.html#s=done")));
  for (const char* other :
       {"tessari://elsewhere/index.html", "https://app/index.html", "file:///etc/hostname",
        "tessari://user@app/index.html", "tessari://app:8080/index.html", "about:blank"}) {
    EXPECT_FALSE(is_page_url(QUrl(other))) << other;
  }
}

// In a real view: the page comes with the policy, the policy holds (the inline script does not
// run, the page's own script does), and an unknown path fails.
TEST(PageScheme, ViewLoadsThePageUnderThePolicy) {
  QtHost host(tessari::testing::test_host_options());
  host.show_main_window();
  ASSERT_TRUE(wait_for([&] { return host.view("main") != nullptr; }));
  QWebEnginePage* page = web_view(host, "main")->page();
  ASSERT_TRUE(wait_js(page, "document.readyState === 'complete' && window.externalRan === true"));
  EXPECT_EQ(page->url().toString(), "tessari://app/index.html");
  EXPECT_EQ(run_js(page,
                   "document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')"
                   ".content")
                .toString()
                .toStdString(),
            page_policy);
  EXPECT_EQ(run_js(page, "String(window.inlineRan)").toString(), "undefined");

  // Scripts load from our own paths only; an unknown path fails.
  run_js(page,
         "window.loaded = {};"
         "for (const p of ['/app.js', '/missing.js', '/nested/../app.js']) {"
         "  const s = document.createElement('script');"
         "  s.src = p;"
         "  s.onload = () => { window.loaded[p] = 'loaded'; };"
         "  s.onerror = () => { window.loaded[p] = 'failed'; };"
         "  document.head.appendChild(s);"
         "}");
  ASSERT_TRUE(wait_js(page, "Object.keys(window.loaded).length === 3"));
  EXPECT_EQ(run_js(page, "window.loaded['/app.js']").toString(), "loaded");
  EXPECT_EQ(run_js(page, "window.loaded['/missing.js']").toString(), "failed");
  EXPECT_EQ(run_js(page, "window.loaded['/nested/../app.js']").toString(), "loaded");
  // Nothing may be fetched from another origin, even one that would answer.
  LoopbackServer other_origin;
  run_js(page, QString("fetch('http://127.0.0.1:%1/')"
                       "  .then(r => r.text())"
                       "  .then(t => { window.remote = 'fetched ' + t; },"
                       "        () => { window.remote = 'refused'; });")
                   .arg(other_origin.port()));
  ASSERT_TRUE(wait_js(page, "window.remote !== undefined"));
  EXPECT_EQ(run_js(page, "window.remote").toString(), "refused");
  EXPECT_EQ(other_origin.connections(), 0);
}

}  // namespace
}  // namespace tessari::host
