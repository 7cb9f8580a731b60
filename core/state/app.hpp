// App: the application's one shared state, behind one mutex (SharedApp): what it owns of the
// system, the settings and folders, and one part per area of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config.hpp"
#include "core/config/paths.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/logs/app_log.hpp"
#include "core/platform/child_host.hpp"
#include "core/platform/gpu_probe.hpp"
#include "core/platform/spawner.hpp"
#include "core/platform/system_clock.hpp"
#include "core/platform/system_probe.hpp"
#include "core/platform/system_theme.hpp"
#include "core/server/server_stats.hpp"
#include "core/server/token_listing.hpp"
#include "core/state/status_view.hpp"
#include "core/state/storage_state.hpp"
#include "core/state/supervision.hpp"
#include "core/state/update_state.hpp"

namespace tessari {

// The GPU probe's verdict at start-up and the encoder facts the server is given from it.
struct GpuFacts {
  platform::GpuVerdict verdict = 0;
  platform::EncoderFacts encoder;        // for the served server
  platform::EncoderFacts admin_encoder;  // for the server's admin runs
};

// The server's accounts as last listed.
struct AccountsState {
  std::vector<std::string> names;            // the first is the owner's
  std::vector<std::string> linked_accounts;  // accounts with a Discord id
};

// The Discord binding and the owner's Discord link as last answered.
struct DiscordState {
  std::string bound;       // the word of the last bind whose settings were saved
  bool refused = false;    // the last bind that ran its job failed
  std::string owner_id;    // the first listed account's Discord user id
  std::string owner_said;  // the word or error of the last link or unlink
  bool owner_refused = false;
};

// What the capture tools were last given.
struct CaptureState {
  std::string account;  // the account the ShareX file and the token list are for
  std::string sharex_file;
  std::string obs_folder;
  std::vector<admin::TokenRow> tokens;  // the account's upload tokens as last listed
};

struct App {
  // What App owns of the system.
  std::unique_ptr<platform::ChildHost> children;
  std::unique_ptr<platform::SystemClock> clock;
  std::unique_ptr<platform::SystemProbe> probe;
  std::unique_ptr<platform::SystemTheme> theme;
  std::unique_ptr<platform::Spawner> spawner;
  std::unique_ptr<credentials::CredentialStore> credentials;
  logs::Log log;

  Config config;
  Paths paths;
  GpuFacts gpu;
  bool dark_theme = false;

  Supervision supervision;
  PassState pass;
  update::UpdateState update;
  StorageState storage;
  AccountsState accounts;
  DiscordState discord;
  CaptureState capture;
};

// The one App behind its mutex. Nothing holds the lock across a program run, an HTTP call,
// a dialog or a wait for the GUI thread.
class SharedApp {
 public:
  explicit SharedApp(App app) : app_(std::move(app)) {}

  class Guard {
   public:
    explicit Guard(SharedApp& shared) : lock_(shared.mutex_), app_(shared.app_) {}
    App& operator*() { return app_; }
    App* operator->() { return &app_; }

   private:
    std::unique_lock<std::mutex> lock_;
    App& app_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  App app_;
};

}  // namespace tessari
