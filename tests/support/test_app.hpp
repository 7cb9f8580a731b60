// An App made of fakes for unit tests: a recording child table, a settable clock, a probe
// answering from a table, an in-memory keyring under the real credential cache, a fixed theme,
// and the folders below a temporary root (created; removed with the fixture).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/credentials/credential_cache.hpp"
#include "core/platform/fake_system_clock.hpp"
#include "core/platform/fake_system_probe.hpp"
#include "core/state/app.hpp"
#include "support/fake_child_host.hpp"
#include "support/fake_keyring.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::testing {

struct TestApp {
  TempDir temp{"tessari-app-test"};
  std::filesystem::path dir = temp.path();
  App app;
  // Views of the fakes that App owns.
  FakeChildHost* children = nullptr;
  platform::FakeSystemClock* clock = nullptr;
  platform::FakeSystemProbe* probe = nullptr;
  credentials::FakeKeyring* keyring = nullptr;

  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;
  TestApp() {
    app.paths = paths_under(dir / "local", dir / "profile", dir / "install");
    for (const auto& p : {app.paths.data, app.paths.scratch, app.paths.state, app.paths.logs,
                          app.paths.capture_dir, app.paths.app_dir}) {
      std::filesystem::create_directories(p);
    }
    auto h = std::make_unique<FakeChildHost>();
    children = h.get();
    app.children = std::move(h);
    auto c = std::make_unique<platform::FakeSystemClock>();
    clock = c.get();
    app.clock = std::move(c);
    auto p = std::make_unique<platform::FakeSystemProbe>();
    probe = p.get();
    app.probe = std::move(p);
    auto k = std::make_unique<credentials::FakeKeyring>();
    keyring = k.get();
    app.credentials = std::make_unique<credentials::CredentialCache>(std::move(k));
    app.theme = std::make_unique<platform::FixedSystemTheme>(1);
    auto log = logs::open_app_log(app.paths.logs);
    if (log) app.log = std::move(log).value();
  }

  // Stores a credential through the cache, as the commands do.
  void store(std::string_view entry, std::string_view value) {
    (void)app.credentials->set(entry, SecretString(value));
  }
  // The log's text so far.
  std::string log_text() const { return read_file(app.paths.logs / "tessari-app.log"); }
  // The value stored under `entry`, or "(none)".
  std::string stored(std::string_view entry) {
    auto got = app.credentials->get(entry);
    return got && *got ? std::string((**got).expose()) : "(none)";
  }
  // A restart of the children has been asked for.
  bool restart_asked() const { return app.supervision.after_stop == AfterStop::restart; }
};

// Puts the update bookkeeping in the state whose derived flags read as given: installing is an
// update applying; otherwise an update found (its installer in hand when `ready`). A quiet server
// is a quiet activity reading; a busy one a reading of one clip being made.
inline void set_update_flags(update::UpdateState& u, bool available, bool ready, bool installing,
                             bool quiet) {
  if (installing) {
    u.phase = update::UpdatePhase::applying("0.9.20");
  } else if (available) {
    u.phase = update::UpdatePhase::ready("0.9.20");
  }
  u.downloaded = ready;
  u.activity = quiet ? Activity::nothing() : Activity::making(1);
}

}  // namespace tessari::testing
