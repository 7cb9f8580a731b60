#include "core/ipc/open_place.hpp"

#include <gtest/gtest.h>

#include "core/build_settings.hpp"
#include "core/credentials/credential_entry.hpp"
#include "support/recording_gui.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using testing::RecordingGui;
using testing::TestApp;

const std::string local = "http://127.0.0.1:8470";
std::string https(std::string_view host, std::string_view path) {
  return "https://" + std::string(host) + std::string(path);
}

// Opens the place over a fresh App set up by `prepare`: what the opener got, or the sentence.
template <class Prepare>
std::string opened(std::string_view place, Prepare prepare) {
  TestApp t;
  prepare(t);
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  const Status s = open_place(place, gui, shared);
  if (!s) {
    EXPECT_TRUE(gui.opened.empty()) << place;
    return "refused: " + s.error();
  }
  EXPECT_EQ(gui.opened.size(), 1u) << place;
  return gui.opened.empty() ? std::string() : gui.opened.front();
}

std::string opened(std::string_view place) {
  return opened(place, [](TestApp&) {});
}

TEST(OpenPlace, FixedPlacesAndSetUpPages) {
  const std::string dash(build::cloudflare_dash_host);
  struct Case {
    const char* place;
    std::string target;
  } cases[] = {
      {"local", local},
      {"portal", https(build::portal_host, "/claim")},
      {"setup:r2-token", https(dash, "/profile/api-tokens")},
      {"setup:r2-account", https(dash, "/sign-up")},
      {"setup:r2-plan", https(dash, "/?to=/:account/r2/overview")},
      {"setup:b2-account", https(build::backblaze_web_host, "/sign-up/cloud-storage")},
      {"setup:b2-keys", https(build::backblaze_console_host, "/app_keys.htm")},
      {"steps:r2", local + "/setup?view=steps&store=r2"},
      {"steps: r2 ", local + "/setup?view=steps&store=r2"},
      {"steps:b2", local + "/setup?view=steps&store=b2"},
      {"steps:s3", local + "/setup?view=steps&store=s3"},
      {"steps:\tother", local + "/setup?view=steps&store=other"},
  };
  for (const auto& c : cases) EXPECT_EQ(opened(c.place), c.target) << c.place;
}

TEST(OpenPlace, FoldersGoToTheOpenerAsPaths) {
  TestApp t;
  const auto logs = t.app.paths.logs;
  const auto drop = t.app.paths.capture_dir;
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  ASSERT_TRUE(open_place("logs", gui, shared));
  ASSERT_TRUE(open_place("drop", gui, shared));
  EXPECT_EQ(gui.opened,
            (std::vector<std::string>{"path:" + logs.string(), "path:" + drop.string()}));
}

TEST(OpenPlace, RefusesNamesOutsideTheTableNamingThemWhole) {
  for (const char* place :
       {"LOGS", " logs", "logs ", "", "nowhere", "steps:", "steps:local", "steps:R2",
        "steps: ", "steps:r2&x=1", "steps:r2/../admin", "Steps:r2", "setup:", "setup:r2-nope",
        "setup:r2-token ", "http://example.com", "file:///etc/passwd", "/etc"}) {
    EXPECT_EQ(opened(place), "refused: " + std::string(place) + " is not somewhere this app opens")
        << place;
  }
}

TEST(OpenPlace, PublicNeedsATokenAndAUsableName) {
  const std::string box = "https://box-one." + std::string(build::pass_domain);
  auto with = [](const char* name, bool token) {
    return [=](TestApp& t) {
      t.app.config.name = name;
      if (token) t.store(credentials::pass_token, "tsp_0123456789abcdefghij");
    };
  };
  EXPECT_EQ(opened("public", with("  box-one ", true)), box);
  EXPECT_EQ(opened("public", with("box-one", false)), local);
  EXPECT_EQ(opened("public", with("Box-One", true)), local);
  EXPECT_EQ(opened("public", with("box one", true)), local);
  EXPECT_EQ(opened("public", with("", true)), local);

  // web-settings looks at the name only, and refuses rather than falling back.
  EXPECT_EQ(opened("web-settings", with("box-one", false)), box + "/settings");
  EXPECT_EQ(opened("web-settings", with(" box-one ", true)), box + "/settings");
  EXPECT_EQ(opened("web-settings", with("", true)),
            "refused: web-settings is not somewhere this app opens yet");
  EXPECT_EQ(opened("web-settings", with("xn--box", true)),
            "refused: web-settings is not somewhere this app opens yet");
}

TEST(OpenPlace, UsesTheConfiguredPortAndTheOpenersSentence) {
  EXPECT_EQ(opened("local", [](TestApp& t) { t.app.config.port = 9001; }), "http://127.0.0.1:9001");

  TestApp t;
  SharedApp shared(std::move(t.app));
  RecordingGui gui;
  gui.opener_error = "no browser is set up";
  const Status s = open_place("portal", gui, shared);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "no browser is set up");
}

}  // namespace
}  // namespace tessari
