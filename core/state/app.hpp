// App: the application's one shared state, behind one mutex (SharedApp): what it owns of the
// system, the settings and folders, and one part per area of the program.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/config/config.hpp"
#include "core/config/paths.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/json/record.hpp"
#include "core/logs/app_log.hpp"
#include "core/platform/child_host.hpp"
#include "core/platform/gpu_probe.hpp"
#include "core/platform/hidden_runs.hpp"
#include "core/platform/spawner.hpp"
#include "core/platform/system_clock.hpp"
#include "core/platform/system_probe.hpp"
#include "core/platform/system_theme.hpp"
#include "core/platform/wakeup.hpp"
#include "core/server/discord_answers.hpp"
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

// How far this run has read the server's accounts: nothing yet, a listing of the app's own on its
// way, that listing failed, or a listing was stored (with or without accounts). The names are the
// kinds the page acts on.
enum class AccountsRead : std::uint8_t { not_read = 0, reading = 1, failed = 2, read = 3 };

template <>
struct json::Describe<AccountsRead> {
  static constexpr std::string_view name = "enum AccountsRead";
  static constexpr std::array<std::string_view, 4> values = {"not_read", "reading", "failed",
                                                             "read"};
};

// The server's accounts as last listed.
struct AccountsState {
  std::vector<std::string> names;            // the first is the owner's
  std::vector<std::string> linked_accounts;  // accounts with a Discord id
  AccountsRead read = AccountsRead::not_read;
};

// The app's own listing started or failed: until a listing was stored, the page says so. A
// stored listing stays the picture (sync_accounts marks it read).
void listing_started(AccountsState& accounts);
void listing_failed(AccountsState& accounts);

// The Discord binding and the owner's Discord link as last answered.
struct DiscordState {
  std::string bound;       // the word of the last bind whose settings were saved
  bool refused = false;    // the last bind that ran its job failed
  std::string owner_id;    // the first listed account's Discord user id
  std::string owner_said;  // the word or error of the last link or unlink
  admin::LinkOutcome owner_kind = admin::LinkOutcome::none;  // what that came to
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
  // This App's hidden server runs: its quit ends them and every later one.
  std::shared_ptr<platform::HiddenRuns> hidden_runs = std::make_shared<platform::HiddenRuns>();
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
//
// It also holds the supervisor cycle's bell (`news`), so that the cycle can sleep while nothing
// is due: the release of the lock by any thread but the cycle's own rings it (a command or a
// handler may have changed what the cycle must do), and so do the children's lines and ends, the
// install folder's changes and the theme's, which App's parts are told to ring at construction.
class SharedApp {
 public:
  explicit SharedApp(App app);

  class Guard {
   public:
    Guard(SharedApp& shared, bool quiet)
        : lock_(shared.mutex_),
          app_(shared.app_),
          news_(quiet || std::this_thread::get_id() == shared.cycle_thread_.load()
                    ? nullptr
                    : shared.news_.get()) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      lock_.unlock();
      if (news_ != nullptr) news_->ring();
    }
    App& operator*() { return app_; }
    App* operator->() { return &app_; }

   private:
    std::unique_lock<std::mutex> lock_;
    App& app_;
    platform::Wakeup* news_;
  };

  Guard lock() { return Guard(*this, false); }
  // The lock for a look, or for a change that nothing the cycle does depends on: its release
  // rings nothing.
  Guard lock_quiet() { return Guard(*this, true); }

  // The cycle's bell.
  platform::Wakeup& news() { return *news_; }
  // The calling thread is the cycle's: its releases ring nothing, since it looks at everything
  // before it sleeps.
  void mark_cycle_thread() { cycle_thread_ = std::this_thread::get_id(); }

 private:
  std::mutex mutex_;
  const std::shared_ptr<platform::Wakeup> news_ = std::make_shared<platform::Wakeup>();
  std::atomic<std::thread::id> cycle_thread_{};
  App app_;
};

}  // namespace tessari
