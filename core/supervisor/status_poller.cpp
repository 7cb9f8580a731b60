// poll_status: two short holds of the App lock per turn, the admin runs between them unlocked.
#include "core/supervisor/status_poller.hpp"

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "core/admin/store_summary.hpp"
#include "core/app/app_ops.hpp"
#include "core/app/page_events.hpp"
#include "core/platform/free_space.hpp"
#include "core/supervisor/companion_programs.hpp"
#include "core/text/unicode.hpp"

namespace tessari {
namespace {

std::uint64_t millis_since(std::chrono::steady_clock::time_point start,
                           std::chrono::steady_clock::time_point now) {
  if (now <= start) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

// What the first hold of the lock decided.
struct TurnPlan {
  bool stats_due = false;
  bool check = false;
  Provider provider = Provider::local;
  std::optional<std::filesystem::path> local_dir;
  std::filesystem::path program;
  std::optional<platform::EnvMap> env;
};

TurnPlan plan_turn(App& app, std::chrono::steady_clock::time_point clock_now) {
  TurnPlan plan;
  const std::uint64_t now = millis_since(app.watch_clock, clock_now);
  const bool running = app.instance.running &&
                       app.host->host_running(platform::ChildKind::Instance) &&
                       app.stop_phase == StopPhase::none;
  plan.provider = app.config.storage.provider;
  StoreWatch& watch = app.watch;

  plan.stats_due = running && now >= watch.next_stats_at;
  if (plan.stats_due) {
    watch.next_stats_at = now + stats_interval_ms;
    if (plan.provider == Provider::local) {
      plan.local_dir = std::filesystem::path(std::string(text::trim(app.config.storage.dir)));
    }
  }
  if (running) {
    if (!watch.checked_start || *watch.checked_start != app.instance_starts) {
      watch.checked_start = app.instance_starts;
      watch.check_wanted = false;
      plan.check = true;
    } else {
      plan.check = std::exchange(watch.check_wanted, false);
    }
  }
  if (plan.stats_due || plan.check) {
    plan.program = app.paths.app_dir / server_program;
    auto env = fill_server_env(app);
    if (env) plan.env = std::move(env).value();
  }
  return plan;
}

}  // namespace

PollerRuns::PollerRuns()
    : free_space([](const std::filesystem::path& folder) -> std::optional<std::uint64_t> {
        auto free = platform::free_space(folder);
        if (!free) return std::nullopt;
        return *free;
      }) {}

bool poll_turn(SharedApp& shared, GuiHost& gui, const PollerRuns& runs) {
  TurnPlan plan;
  {
    auto app = shared.lock();
    plan = plan_turn(*app, runs.now());
  }
  if (!plan.stats_due && !plan.check) return false;

  std::optional<admin::ServerStats> stats;
  std::optional<std::uint64_t> free;
  std::optional<std::string> summary;
  std::uint64_t took = 0;
  if (plan.stats_due) {
    if (plan.env) stats = runs.stats(plan.program, *plan.env);
    if (plan.local_dir) free = runs.free_space(*plan.local_dir);
  }
  if (plan.check && plan.env) {
    const auto began = runs.now();
    auto report = runs.doctor(plan.program, *plan.env);
    if (report) summary = admin::store_summary(plan.provider, report->checks);
    took = millis_since(began, runs.now());
  }

  bool changed = false;
  {
    auto app = shared.lock();
    StoreWatch& watch = app->watch;
    const std::uint64_t now2 = millis_since(app->watch_clock, runs.now());
    if (plan.stats_due) {
      if (stats) {
        if (!(watch.live_stats == stats) || watch.cap_saved) changed = true;
        watch.live_stats = stats;
        watch.cap_saved = false;
      }
      if (watch.live_free != free) {
        watch.live_free = free;
        changed = true;
      }
    }
    if (plan.check && summary) {
      log_line(*app,
               "storage: the live home is " + *summary + " (" + std::to_string(took) + " ms)");
      watch.live_summary = std::move(summary);
      watch.live_checked_at = now2;
      changed = true;
    }
  }
  if (changed) emit_changed(gui);
  return changed;
}

void poll_status(SharedApp& shared, GuiHost& gui, PollerRuns runs) {
  for (;;) {
    try {
      (void)poll_turn(shared, gui, runs);
    } catch (const std::exception& e) {
      auto app = shared.lock();
      log_line(*app, std::string("storage: the status poller's turn failed: ") + e.what());
    } catch (...) {
      auto app = shared.lock();
      log_line(*app, "storage: the status poller's turn failed");
    }
    std::this_thread::sleep_for(poll_pause);
  }
}

}  // namespace tessari
