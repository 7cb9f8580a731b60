// poll_status: two short holds of the App lock per turn, the admin runs between them unlocked.
#include "core/supervisor/status_poller.hpp"

#include <exception>
#include <string>
#include <utility>

#include "core/platform/free_space.hpp"
#include "core/platform/wakeup.hpp"
#include "core/server/store_summary.hpp"
#include "core/state/app_ops.hpp"
#include "core/state/page_events.hpp"
#include "core/text/unicode.hpp"

namespace tessari {
namespace {

// What the first hold of the lock decided.
struct TurnPlan {
  bool stats_due = false;
  bool check = false;
  Provider provider = Provider::local;
  std::optional<std::filesystem::path> local_dir;
  std::optional<AdminCommand> server;
  // App's clock, read again once the lock is released; it lives as long as App.
  const platform::SystemClock* clock = nullptr;
};

bool server_up(const App& app) {
  return app.supervision.server.running && app.children->running(platform::ChildKind::server) &&
         app.supervision.stop == StopPhase::none;
}

bool check_due(const StorageState& watch, std::uint64_t server_starts) {
  return !watch.checked_start || *watch.checked_start != server_starts || watch.check_wanted;
}

TurnPlan plan_turn(App& app) {
  TurnPlan plan;
  plan.clock = app.clock.get();
  const std::uint64_t now = app.clock->clock_now_ms();
  const bool running = server_up(app);
  plan.provider = app.config.storage.provider;
  StorageState& watch = app.storage;

  // next_stats_at is moved forward here, before any work runs, so a slow or failing turn does not
  // fall due again at once. For example, with now at 120000 the next statistics come at 180000.
  plan.stats_due = running && now >= watch.next_stats_at;
  if (plan.stats_due) {
    watch.next_stats_at = now + stats_interval_ms;
    if (plan.provider == Provider::local) {
      plan.local_dir = std::filesystem::path(std::string(text::trim(app.config.storage.dir)));
    }
  }
  if (running) {
    // This is the same test as the start of check_due. Recording server_starts marks this start as
    // checked even if the doctor run later fails or yields no report, so a failed check is not
    // retried until another start or a wanted check.
    if (!watch.checked_start || *watch.checked_start != app.supervision.server_starts) {
      watch.checked_start = app.supervision.server_starts;
      watch.check_wanted = false;
      plan.check = true;
    } else {
      // std::exchange reads and clears check_wanted in one step, so a check wanted after this
      // point waits for a later turn.
      plan.check = std::exchange(watch.check_wanted, false);
    }
  }
  if (plan.stats_due || plan.check) {
    // The admin command is built while the lock is held because it reads App; the copy in the plan
    // is used after the lock is released. When there is none, neither statistics nor the check is
    // asked of the server.
    auto server = admin_command(app);
    if (server) plan.server = std::move(server).value();
  }
  return plan;
}

}  // namespace

std::optional<std::uint64_t> poll_stats_at(const App& app) {
  if (!server_up(app)) return std::nullopt;
  return app.storage.next_stats_at;
}

// Mirrors plan_turn's tests without changing any state, so the cycle can decide whether to ring
// without taking the turn itself.
bool poll_due(const App& app) {
  return server_up(app) && (app.clock->clock_now_ms() >= app.storage.next_stats_at ||
                            check_due(app.storage, app.supervision.server_starts));
}

void PollerBell::ring() {
  {
    // rung_ is set under the mutex, so a ring that comes before the poller waits is not lost: the
    // wait's predicate sees it and returns at once.
    std::lock_guard lock(mutex_);
    rung_ = true;
  }
  rung_cv_.notify_one();
}

void PollerBell::wait() {
  wait_until(std::nullopt);
}

void PollerBell::wait_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  if (deadline) {
    rung_cv_.wait_until(lock, *deadline, [this] { return rung_; });
  } else {
    rung_cv_.wait(lock, [this] { return rung_; });
  }
  // The ring is taken whether the wait ended by a ring or by the deadline, and several rings
  // before one wait count as one.
  rung_ = false;
}

PollerRuns::PollerRuns()
    : free_space([](const std::filesystem::path& folder) -> std::optional<std::uint64_t> {
        auto free = platform::free_space(folder);
        if (!free) return std::nullopt;
        return *free;
      }) {}

bool poll_turn(SharedApp& shared, GuiHost& gui, const PollerRuns& runs) {
  TurnPlan plan;
  {
    auto app = shared.lock_quiet();
    plan = plan_turn(*app);
  }
  // With nothing due, the lock is not taken a second time and no event is emitted.
  if (!plan.stats_due && !plan.check) return false;

  std::optional<admin::ServerStats> stats;
  std::optional<std::uint64_t> free;
  std::optional<StoreVerdict> summary;
  std::uint64_t took = 0;
  if (plan.stats_due) {
    // The statistics and the free space are asked without the lock, so the supervisor cycle is not
    // held up by an admin run.
    if (plan.server) stats = runs.stats(*plan.server);
    if (plan.local_dir) free = runs.free_space(*plan.local_dir);
  }
  if (plan.check && plan.server) {
    const std::uint64_t began = plan.clock->clock_now_ms();
    auto report = runs.doctor(*plan.server);
    if (report) summary = admin::store_summary(plan.provider, report->checks);
    const std::uint64_t ended = plan.clock->clock_now_ms();
    // took stays 0 when ended is not later than began, so the subtraction cannot wrap.
    took = ended > began ? ended - began : 0;
  }

  bool changed = false;
  {
    auto app = shared.lock_quiet();
    StorageState& watch = app->storage;
    const std::uint64_t now2 = app->clock->clock_now_ms();
    if (plan.stats_due) {
      if (stats) {
        // A pending cap_saved forces a change event even when the statistics are equal. When no
        // statistics came back, live_stats keeps its old value.
        if (!(watch.live_stats == stats) || watch.cap_saved) changed = true;
        watch.live_stats = stats;
        watch.cap_saved = false;
      }
      // free is compared even when it is empty, so a folder whose space cannot be told, or a store
      // that is not local, clears the stored value.
      if (watch.live_free != free) {
        watch.live_free = free;
        changed = true;
      }
    }
    // A check whose doctor run failed stores nothing and logs nothing.
    if (plan.check && summary) {
      log_line(*app, "storage: the live home is " + std::string(store_verdict_word(*summary)) +
                         " (" + std::to_string(took) + " ms)");
      watch.live_verdict = summary;
      watch.live_checked_at = now2;
      changed = true;
    }
  }
  // The event is emitted only after the second hold of the lock has ended.
  if (changed) emit_changed(gui);
  return changed;
}

void poll_once(SharedApp& shared, GuiHost& gui, PollerBell& bell, const PollerRuns& runs) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  {
    auto app = shared.lock_quiet();
    // The supervisor-ms instant is turned into a steady_clock deadline. For example, at 180000
    // with now at 170500 gives 9500 ms from now, and an instant already past gives 0. Without a
    // running server there is no deadline and only the bell wakes the poller.
    if (const auto at = poll_stats_at(*app)) {
      const std::uint64_t now = app->clock->clock_now_ms();
      deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(*at > now ? *at - now : 0);
    }
  }
  // Whether the bell or the deadline ended the wait, the turn decides by itself whether there is
  // work.
  bell.wait_until(deadline);
  try {
    (void)poll_turn(shared, gui, runs);
  } catch (const std::exception& e) {
    // A failed turn is only logged; the next poll_once waits again as usual.
    auto app = shared.lock();
    log_line(*app, std::string("storage: the status poller's turn failed: ") + e.what());
  } catch (...) {
    auto app = shared.lock();
    log_line(*app, "storage: the status poller's turn failed");
  }
}

void poll_status(SharedApp& shared, GuiHost& gui, PollerBell& bell, PollerRuns runs) {
  // The statistics may come this much late, so that the kernel can serve the poller's timer
  // with another wake-up: no later than the supervisor's 500 ms cycle would have rung it.
  platform::set_timer_slack(std::chrono::milliseconds(500));
  for (;;) poll_once(shared, gui, bell, runs);
}

}  // namespace tessari
