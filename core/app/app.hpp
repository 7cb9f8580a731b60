// App: the application's one shared state, behind one mutex (SharedApp). The supervisor's
// part comes first (SupervisorState, built by new_supervisor), then the other areas.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/admin/server_stats.hpp"
#include "core/app/paths.hpp"
#include "core/config/config.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/logs/app_log.hpp"
#include "core/platform/gpu_probe.hpp"
#include "core/platform/spawner.hpp"
#include "core/platform/system_clock.hpp"
#include "core/platform/system_probe.hpp"
#include "core/platform/system_theme.hpp"
#include "core/platform/windows_host.hpp"
#include "core/supervisor/status_view.hpp"
#include "core/supervisor/supervisor_state.hpp"
#include "core/update/splash.hpp"
#include "core/update/update_state.hpp"

namespace tessari {

// The supervisor's part of App.
struct SupervisorState {
  std::unique_ptr<platform::WindowsHost> host;
  std::unique_ptr<platform::SystemClock> clock;
  std::unique_ptr<platform::SystemProbe> probe;
  std::unique_ptr<credentials::CredentialStore> credentials;
  Config config;
  Paths paths;
  platform::EncoderFacts encoder;
  ChildRecord instance;
  ChildRecord sidecar;
  std::vector<platform::BusyPort> busy_ports;
  std::vector<std::string> start_notes;
  std::vector<std::string> missing_helpers;
  std::optional<std::string> pending_name;
  std::optional<StatusView> last_view;
  MoveProgress progress;
  std::unique_ptr<platform::SystemTheme> theme;
  std::optional<std::uint64_t> unreachable_since;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> last_clocks;  // (supervisor ms, wall s)
  StopPhase stop_phase = StopPhase::none;
  std::uint64_t stop_deadline = 0;
  SupervisorTiming timing;
  std::uint64_t instance_starts = 0;
  PassVerdict verdict = PassVerdict::none;

  bool run_wanted = false;
  bool quit_requested = false;
  bool restart_requested = false;
  bool final_action_queued = false;
  bool tunnel_up = false;
  bool pass_attached = false;
  bool has_pass_token = false;
  bool bad_build = false;
  bool unreachable_notified = false;
  bool updating = false;
  bool dark = false;
  // The update flags, beside the supervisor's own.
  bool update_available = false;
  bool update_ready = false;
  bool installing = false;
  bool server_quiet = false;
};

// The live-store watch fields of the storage and move state.
struct StoreWatch {
  // The server's last statistics; kept when a later reading gives nothing.
  std::optional<admin::ServerStats> live_stats;
  std::optional<std::uint64_t> live_free;
  std::optional<std::uint64_t> checked_start;
  std::optional<std::string> live_summary;
  std::uint64_t live_checked_at = 0;
  std::uint64_t next_stats_at = 0;
  bool cap_saved = false;
  bool check_wanted = true;
};

struct App : SupervisorState {
  logs::Log log;
  std::vector<std::string> accounts;
  std::string discord_word;
  std::string owner_discord_id;
  std::vector<std::string> linked_accounts;
  std::string owner_said;
  platform::EncoderFacts admin_encoder;
  std::string capture_account;
  std::string sharex_file;
  std::string obs_folder;
  StoreWatch watch;
  std::unique_ptr<platform::WindowsSpawner> spawner;
  std::chrono::steady_clock::time_point cycle_clock;
  std::chrono::steady_clock::time_point watch_clock;
  bool discord_bound = false;
  bool owner_refused = false;
  bool updates_built_in = false;
  std::uint8_t gpu_verdict = 0;
  // The update bookkeeping; the update step keeps the four update flags above in step with it.
  update::UpdateState update_state;
  // The small update window, when one is wanted.
  std::optional<update::UpdateWindow> update_window;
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
