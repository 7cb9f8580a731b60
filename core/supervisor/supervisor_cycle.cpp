// One supervisor cycle and the thread that runs them.
#include "core/supervisor/supervisor_cycle.hpp"

#include <algorithm>
#include <exception>
#include <memory>

#include "core/config/setup_checks.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/platform/child_table.hpp"
#include "core/server/companion_programs.hpp"
#include "core/server/server_env.hpp"
#include "core/supervisor/connector_events.hpp"
#include "core/supervisor/cycle_pace.hpp"
#include "core/supervisor/pass_credential.hpp"
#include "core/supervisor/reachability.hpp"
#include "core/supervisor/status.hpp"
#include "core/supervisor/status_poller.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/supervisor/tray_texts.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

using platform::ChildKind;

// Saturating difference: since(5, 9) is 0, never a wrapped value.
std::uint64_t since(std::uint64_t now, std::uint64_t then) {
  return now > then ? now - then : 0;
}

void add_log(std::vector<RoundAction>& actions, std::string text) {
  actions.push_back({RoundAction::Kind::log, std::move(text)});
}

std::string path_text(const std::filesystem::path& p) {
  return text::to_valid_utf8(p.native());
}

// The Pass connector's fixed command line, with the token from the credential store.
Result<platform::ChildCommand, EnvError> connector_command(App& app) {
  // When the token cannot be read, its error comes back before any command is built, and start_due
  // then holds the connector with could_not_start.
  auto token = credential_env_value(*app.credentials, credentials::pass_token);
  if (!token) return err(std::move(token).error());
  platform::ChildCommand c;
  c.program = app.paths.app_dir / pass_program;
  c.args = {"--state",         path_text(app.paths.state),
            "--cloudflared",   path_text(app.paths.app_dir / tunnel_program),
            "--app",           "http://127.0.0.1:" + std::to_string(app.config.port),
            "--listen-verify", "127.0.0.1:8081",
            "--listen-proxy",  "127.0.0.1:8082",
            "--log",           "json"};
  // The token goes to the child through its environment as a secret, not on the command line.
  c.env.insert_secret("TESSARI_PASS_TOKEN", std::move(token).value());
  c.working_folder = app.paths.root;
  c.capture_output = true;
  return c;
}

void take_exit(App& app, ChildKind kind, std::uint64_t now, std::vector<RoundAction>& actions) {
  const auto exit = app.children->take_exit(kind);
  if (!exit) return;
  const bool connector = kind == ChildKind::connector;
  const std::string_view name = platform::child_log_name(kind);
  ChildRecord& record = connector ? app.supervision.connector : app.supervision.server;
  add_log(actions, std::string(name) + ": exited with " + std::to_string(exit->code));
  // The record is marked down before the stop test, so a stop in progress sees the child gone at
  // once.
  record.running = false;
  record.started_at.reset();
  // During a stop an exit is expected: no hold is set and the crash policy is not applied.
  if (app.supervision.stop != StopPhase::none) return;
  if (connector) {
    // For the connector, exit codes 2, 3 and 64 each set their own hold and skip the crash policy.
    // Any other code marks the tunnel down, starts the unreachable clock if it was not already
    // running, and is counted as a crash.
    switch (exit->code) {
      case 2:
        record.hold = HoldReason::pass_unreachable;
        return;
      case 3:
        record.hold = HoldReason::disabled;
        return;
      case 64:
        record.hold = HoldReason::stopped;
        return;
      default:
        app.pass.tunnel_up = false;
        if (!app.pass.unreachable_since) app.pass.unreachable_since = now;
    }
  }
  crash_policy(app, record, name, now, actions);
}

void apply_pending_name(App& app, std::vector<RoundAction>& actions) {
  // The pending name is taken out first, so it is applied at most once. It is dropped without
  // being applied while a stop that does not end in a restart is under way.
  auto name = std::exchange(app.pass.pending_name, std::nullopt);
  if (!name) return;
  if (app.supervision.stop != StopPhase::none && app.supervision.after_stop != AfterStop::restart) {
    return;
  }
  // A rename is judged by the current name being non-blank; the first naming of the box is saved
  // without a restart.
  const bool renamed = !text::trim(app.config.name).empty();
  add_log(actions,
          renamed ? "supervisor: the control plane renamed this box to " + *name + "; restarting"
                  : "supervisor: the control plane named this box " + *name);
  app.config.name = *name;
  // When saving fails, the new name still holds in memory and the failure is only logged.
  if (auto saved = try_save_config(app.paths.config_file, app.config); !saved) {
    add_log(actions, "supervisor: the new name could not be saved: " + saved.error());
  }
  // The restart is asked only after a rename, and not while an update is running.
  if (renamed && !app.supervision.updating) request_restart(app);
}

void carry_stop(App& app, std::uint64_t now, std::vector<RoundAction>& actions) {
  switch (app.supervision.stop) {
    case StopPhase::none:
      return;
    case StopPhase::stopped:
    case StopPhase::settled:
      on_children_stopped(app, actions);
      return;
    case StopPhase::stopping_server:
      if (app.children->running(ChildKind::server)) {
        // Before the deadline the cycle keeps waiting; after it, the child is terminated and the
        // stop takes its final step in the same cycle.
        if (now < app.supervision.stop_deadline) return;
        (void)app.children->terminate(ChildKind::server);
        add_log(actions, "instance: did not stop in time; terminated");
      }
      on_children_stopped(app, actions);
      return;
    case StopPhase::stopping_connector:
      if (app.children->running(ChildKind::connector)) {
        if (now < app.supervision.stop_deadline) return;
        (void)app.children->terminate(ChildKind::connector);
        add_log(actions, "sidecar: did not stop in time; terminated");
      }
      // The connector phase ends here. The server is then interrupted with its own deadline, so a
      // stop always goes connector first, server second.
      app.pass.tunnel_up = false;
      if (app.children->running(ChildKind::server)) {
        (void)app.children->interrupt(ChildKind::server);
        app.supervision.stop = StopPhase::stopping_server;
        app.supervision.stop_deadline = now + app.supervision.timing.server_stop_ms;
      } else {
        on_children_stopped(app, actions);
      }
      return;
  }
}

ChildRecord& record_of(App& app, ChildKind kind) {
  return kind == ChildKind::connector ? app.supervision.connector : app.supervision.server;
}

// A healthy run clears its child's back-off.
bool backoff_to_clear(const ChildRecord& record, std::uint64_t now,
                      const SupervisorTiming& timing) {
  // For example, with healthy_run_ms at 60000, a child started at 10000 that is still up at 70000
  // has its attempts cleared.
  return record.attempts != 0 && record.started_at &&
         since(now, *record.started_at) >= timing.healthy_run_ms;
}

void start_due(App& app, std::uint64_t now, std::vector<RoundAction>& actions) {
  // The usual cycle: both children run (or wait) with nothing to clear; the checks below would
  // change nothing.
  bool work = false;
  // A cheap scan comes first, so the usual cycle skips starts_allowed and the set-up checks. A
  // child whose back-off only needs clearing also counts as work.
  for (const ChildKind kind : {ChildKind::server, ChildKind::connector}) {
    const ChildRecord& record = record_of(app, kind);
    work = work || (!app.children->running(kind) && !record.hold && now >= record.next_start) ||
           backoff_to_clear(record, now, app.supervision.timing);
  }
  if (!work) return;

  if (!starts_allowed(app)) return;
  bool pass_only = false;
  // In pass-only mode only the Pass token is needed; otherwise the configuration must be fully set
  // up.
  if (pass_only_mode(app)) {
    if (!secret_present(app, credentials::pass_token)) return;
    pass_only = true;
  } else if (!is_set_up(app.config, app.pass.has_token)) {
    return;
  }

  for (const ChildKind kind : {ChildKind::server, ChildKind::connector}) {
    const bool connector = kind == ChildKind::connector;
    ChildRecord& record = connector ? app.supervision.connector : app.supervision.server;
    const std::string name(platform::child_log_name(kind));
    // next_start carries the back-off from crash_policy; a child whose start is not yet due is
    // skipped.
    if (start_passes_by(app, kind, pass_only) || now < record.next_start) continue;

    auto command = connector
                       ? connector_command(app)
                       : server_command(app.config, app.paths, *app.credentials, app.gpu.encoder);
    // A failure to build or spawn sets a hold, so the child is not tried again every cycle.
    if (!command) {
      record.last_error = command.error().text();
      record.hold = HoldReason::could_not_start;
      add_log(actions, name + ": " + command.error().text());
      continue;
    }
    if (auto spawned = app.children->spawn(kind, *command); !spawned) {
      record.last_error = spawned.error();
      record.hold = HoldReason::could_not_start;
      add_log(actions, name + ": could not start: " + spawned.error());
      continue;
    }
    // Only server spawns are counted; the status poller runs one store check per count.
    if (!connector) ++app.supervision.server_starts;
    record.running = true;
    record.started_at = now;
    record.last_error.reset();
    add_log(actions, name + ": started");
  }

  // Back-off is cleared after the starts, using the same test as the scan.
  for (ChildRecord* record : {&app.supervision.server, &app.supervision.connector}) {
    if (backoff_to_clear(*record, now, app.supervision.timing)) record->attempts = 0;
  }
}

// Marks how far the accounts were read, and tells the page when that changed.
void mark_listing(SharedApp& shared, GuiHost& gui, void (*mark)(AccountsState&)) {
  bool changed = false;
  {
    auto app = shared.lock();
    const AccountsRead before = app->accounts.read;
    mark(app->accounts);
    // The page is told only when the read state moved, and the event is emitted after the lock is
    // released.
    changed = app->accounts.read != before;
  }
  if (changed) gui.emit_event("tessari://changed", "null");
}

void account_listing(SharedApp& shared, GuiHost& gui, CycleMemory& memory, const CycleHooks& hooks,
                     std::uint64_t now_ms) {
  if (memory.listing) {
    auto& f = *memory.listing;
    // A listing under way is polled without blocking; only a ready future is read and dropped.
    if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    bool ok = false;
    try {
      ok = f.get();
    } catch (const std::exception&) {
      ok = false;  // the thread ended without answering
    }
    memory.listing.reset();
    // On failure, the next try waits 30 s and listing_started is cleared. On success
    // listing_started stays set, so no new listing starts until the server goes offline.
    if (!ok) {
      memory.listing_not_before = now_ms + 30000;
      memory.listing_started = false;
      mark_listing(shared, gui, listing_failed);
    }
  }
  // listing_waits is worked out anew every cycle, below.
  memory.listing_waits = false;
  if (!hooks.start_listing) return;
  {
    auto app = shared.lock();
    const bool online = server_online(status_view(*app).code);
    // A listing is taken once per time the server comes online while this run has stored none,
    // or while no account was ever seen.
    if (!online) memory.listing_started = false;
    const bool wanted = app->accounts.read != AccountsRead::read || !app->config.accounts_seen;
    memory.listing_waits = !memory.listing_started && online && wanted && ready_to_run(*app);
  }
  // By here no listing is in flight, so the due time is listing_not_before, which starts at zero
  // and so is due at once. The listing only starts once that instant is reached.
  if (const auto due = listing_due_at(memory, now_ms); !due || *due > now_ms) return;
  memory.listing_waits = false;
  auto program = admin_command(shared);
  // With no admin command, the listing waits 30 s and stays wanted.
  if (!program) {
    memory.listing_not_before = now_ms + 30000;
    memory.listing_waits = true;
    mark_listing(shared, gui, listing_failed);
    return;
  }
  mark_listing(shared, gui, listing_started);
  // The promise goes to the hook, whose thread answers it; the future stays in memory and is
  // polled on later cycles.
  std::promise<bool> answer;
  memory.listing = answer.get_future();
  memory.listing_started = true;
  hooks.start_listing(shared, gui, std::move(program).value(), std::move(answer));
}

}  // namespace

std::optional<std::uint64_t> listing_due_at(const CycleMemory& memory, std::uint64_t now) {
  // While a listing is in flight the answer is now, so the cycle keeps running and polls the
  // future.
  if (memory.listing) return now;
  if (memory.listing_waits) return memory.listing_not_before;
  return std::nullopt;
}

void crash_policy(App& app, ChildRecord& record, std::string_view name, std::uint64_t now,
                  std::vector<RoundAction>& actions) {
  record.exit_times.push_back(now);
  // Exits older than crash_window_ms fall out of the sliding window.
  while (!record.exit_times.empty() &&
         since(now, record.exit_times.front()) > app.supervision.timing.crash_window_ms) {
    record.exit_times.pop_front();
  }
  if (record.exit_times.size() < app.supervision.timing.crash_limit) {
    // The delay is base times 2^attempts, capped. For example, with a base of 1000 and a cap of
    // 60000, 3 attempts give 8000. At 10 attempts the loop stops at 64000 and is clamped to 60000.
    // The clamp to 20 doublings bounds the loop.
    const std::uint32_t power = std::min<std::uint32_t>(record.attempts, 20);
    std::uint64_t delay = app.supervision.timing.backoff_base_ms;
    for (std::uint32_t i = 0; i < power && delay <= app.supervision.timing.backoff_cap_ms; ++i)
      delay *= 2;
    if (delay > app.supervision.timing.backoff_cap_ms)
      delay = app.supervision.timing.backoff_cap_ms;
    record.next_start = now + delay;
    ++record.attempts;
  } else {
    // Once crash_limit exits fall inside the window, the child is held and not restarted; the
    // window is logged in whole minutes.
    record.hold = HoldReason::crash_loop;
    add_log(actions, std::string(name) + ": " + std::to_string(app.supervision.timing.crash_limit) +
                         " crashes in " +
                         std::to_string(app.supervision.timing.crash_window_ms / 60000) +
                         " minutes; not restarting");
  }
}

std::vector<RoundAction> supervise_round(App& app) {
  std::vector<RoundAction> actions;
  const std::uint64_t now = app.clock->clock_now_ms();
  const std::uint64_t wall = app.clock->clock_unix_secs();
  bool woke = false;
  // Waking from sleep is seen when the wall clock ran ahead of the monotonic one by sleep_gap_s.
  // For example, a wall gap of 600 s against a monotonic gap of 2 s gives 598.
  if (app.supervision.last_clocks) {
    const std::uint64_t wall_gap = since(wall, app.supervision.last_clocks->second);
    const std::uint64_t mono_gap = since(now, app.supervision.last_clocks->first) / 1000;
    woke = since(wall_gap, mono_gap) >= app.supervision.timing.sleep_gap_s;
  }
  app.supervision.last_clocks = std::make_pair(now, wall);

  // Notes left by start_children are logged once and emptied.
  for (auto& note : std::exchange(app.supervision.start_notes, {}))
    add_log(actions, std::move(note));

  for (const ChildKind kind : {ChildKind::server, ChildKind::connector}) {
    const bool connector = kind == ChildKind::connector;
    for (auto& line : app.children->take_lines(kind)) {
      // Connector lines are handled before they are logged, so their state is set before the exits
      // below.
      if (connector) handle_connector_line(app, line, now);
      add_log(actions, std::string(platform::child_log_name(kind)) + ": " + line);
    }
  }

  // Exits are taken after the lines, so a child's last output is logged before its exit line.
  take_exit(app, ChildKind::server, now, actions);
  take_exit(app, ChildKind::connector, now, actions);

  apply_pending_name(app, actions);

  // A reinstall or a removal in the install folder shows at the next cycle; at rest this is
  // one stat of the folder.
  bool programs_changed = false;
  if (companion_programs_may_have_changed(app.supervision.companion_watch, app.paths.app_dir)) {
    auto missing = look_for_companion_programs(app.supervision.companion_watch, app.paths.app_dir,
                                               app.clock->clock_unix_ms());
    programs_changed = missing != app.supervision.missing_programs;
    app.supervision.missing_programs = std::move(missing);
  }

  // A cycle either carries a stop forward or starts children, never both.
  if (app.supervision.stop != StopPhase::none) {
    carry_stop(app, now, actions);
  } else {
    start_due(app, now, actions);
  }

  reachability_step(app, now, woke, actions);
  app.dark_theme = app.theme->theme_is_dark();

  StatusView view = status_view(app);
  // changed is pushed only when the view or the companion programs differ, so the tray is not
  // redrawn every cycle.
  if (programs_changed || !app.supervision.last_view || !(*app.supervision.last_view == view)) {
    app.supervision.last_view = std::move(view);
    actions.push_back({RoundAction::Kind::changed, {}});
  }

  // Log lines are written here under the lock; run_cycle skips log actions.
  for (const auto& action : actions) {
    if (action.kind == RoundAction::Kind::log) log_line(app, action.text);
  }
  return actions;
}

void refresh_tray_and_page(SharedApp& shared, GuiHost& gui) {
  StatusView view;
  {
    auto app = shared.lock();
    // The view is copied under the App lock; the tray is then updated under its own mutex only.
    view = status_view(*app);
  }
  if (TrayHandles* tray = gui.tray()) {
    std::lock_guard lock(tray->mutex);
    tray->set_tooltip(status_headline(view));
    const auto items = tray_menu_texts(view);
    for (const auto& item : items) {
      switch (item.entry) {
        case TrayEntry::Open:
          tray->set_item("open", item.text, item.enabled);
          break;
        case TrayEntry::Settings:
          tray->set_item_text("settings", item.text);
          break;
        case TrayEntry::Update:
          // The update entry is cached and set only when its text or state changed.
          if (item.text != tray->update_text || item.enabled != tray->update_enabled) {
            tray->set_item("update", item.text, item.enabled);
            tray->update_text = item.text;
            tray->update_enabled = item.enabled;
          }
          break;
        default:
          break;
      }
    }
    const std::string icon = tray_icon_for(view);
    // The icon name is stored only when set_icon succeeds, so a failed icon is tried again on the
    // next refresh.
    if (icon != tray->icon_name && tray->set_icon(icon)) tray->icon_name = icon;
  }
  gui.emit_event("tessari://changed", "null");
}

bool run_cycle(SharedApp& shared, GuiHost& gui, CycleMemory& memory, const CycleHooks& hooks) {
  std::uint64_t now_ms = 0;
  std::vector<RoundAction> actions;
  bool poll = false;
  {
    auto app = shared.lock();
    now_ms = app->clock->clock_now_ms();
    actions = supervise_round(*app);
    // The poller sleeps toward its statistics by itself; it hears of a turn due now, or of
    // statistics brought forward (a saved cap), from here.
    const auto stats_at = poll_stats_at(*app);
    // sooner is set when the statistics instant is first known or moved earlier. For example,
    // 130000 against a remembered 180000 rings the poller, which is sleeping toward 180000.
    const bool sooner = stats_at && (!memory.stats_at || *stats_at < *memory.stats_at);
    memory.stats_at = stats_at;
    poll = hooks.wake_poller && (poll_due(*app) || sooner);
  }
  // The poller is rung after the App lock is released.
  if (poll) hooks.wake_poller();

  bool changed = false;
  for (const auto& action : actions) {
    switch (action.kind) {
      case RoundAction::Kind::changed:
        changed = true;
        break;
      case RoundAction::Kind::log:
        break;
      case RoundAction::Kind::notify:
        gui.notify("Tessari", action.text + " is unreachable from the internet");
        break;
      case RoundAction::Kind::install:
        if (hooks.install) hooks.install(shared, now_ms);
        break;
      case RoundAction::Kind::quit:
        // A quit ends the event loop, or the process when the loop cannot be ended. false stops
        // run_supervisor.
        if (!gui.end_event_loop(0)) gui.exit_process(0);
        return false;
    }
  }
  if (changed) refresh_tray_and_page(shared, gui);
  // The update step, the account listing and the move steps each run outside the App lock, in this
  // order.
  if (hooks.update_step) hooks.update_step(shared, now_ms);
  account_listing(shared, gui, memory, hooks, now_ms);
  if (hooks.move_steps && hooks.move_steps(shared)) gui.emit_event("tessari://changed", "null");
  return true;
}

namespace {

class BellWaits final : public CycleWaits {
 public:
  // The clock is read once under the lock; it lives as long as App.
  explicit BellWaits(SharedApp& shared) : news_(shared.news()) {
    auto app = shared.lock();
    clock_ = app->clock.get();
  }

  bool hears_news() const override { return news_.works(); }
  void take_news() override { news_.take(); }

  bool wait(std::optional<std::uint64_t> until, bool listening, std::uint64_t slack) override {
    std::optional<std::chrono::milliseconds> timeout;
    if (until) {
      const std::uint64_t now = clock_->clock_now_ms();
      // An instant already past gives a zero timeout. wait answers true when news, not the
      // timeout, ended it.
      timeout = std::chrono::milliseconds(*until > now ? *until - now : 0);
    }
    const auto woke = news_.wait(timeout, listening, std::chrono::milliseconds(slack));
    return woke != platform::Wakeup::Woke::time;
  }

 private:
  platform::Wakeup& news_;
  const platform::SystemClock* clock_ = nullptr;  // App's; lives as long as App
};

// The first instant at or after `at` that lies a whole number of pauses (at least one) after
// `end`.
std::uint64_t on_grid(std::uint64_t at, std::uint64_t end, std::uint64_t pause) {
  // For example, with end 1000 and pause 500: at 1200 gives 1500, and at 2300 gives 1000 + 3×500 =
  // 2500.
  if (at <= end + pause) return end + pause;
  const std::uint64_t steps = (at - end + pause - 1) / pause;
  return end + steps * pause;
}

}  // namespace

std::unique_ptr<CycleWaits> bell_waits(SharedApp& shared) {
  return std::make_unique<BellWaits>(shared);
}

CyclePace cycle_pace(const App& app, const CycleMemory& memory, const CycleHooks& hooks,
                     std::uint64_t now) {
  CyclePace pace;
  // A turn of the poller that became due after the ring (a move step wanted a check) is rung
  // for in the next cycle.
  if (in_motion(app, now) || (hooks.wake_poller && poll_due(app))) {
    pace.in_motion = true;
    return pace;
  }
  pace.due = cycle_due_at(app, now);
  // Each step by its own rule; work at or before now keeps the cycle going.
  const auto consider = [&](std::optional<std::uint64_t> at) {
    if (!at) return;
    if (*at <= now) pace.in_motion = true;
    if (!pace.due || *at < *pace.due) pace.due = at;
  };
  const auto step = [&](bool hooked, const StepDue& due) {
    if (!hooked) return;
    // A hooked step without a due function counts as due now and keeps the cycle in motion.
    consider(due ? due(app, now) : std::optional<std::uint64_t>(now));
  };
  step(static_cast<bool>(hooks.update_step), hooks.update_due);
  step(static_cast<bool>(hooks.move_steps), hooks.move_due);
  if (hooks.start_listing) consider(listing_due_at(memory, now));
  // In motion, the due instant is dropped and the loop waits a plain pause.
  if (pace.in_motion) pace.due.reset();
  return pace;
}

void run_supervisor(SharedApp& shared, GuiHost& gui, const CycleHooks& hooks,
                    std::chrono::milliseconds pause, CycleWaits* waits) {
  shared.mark_cycle_thread();
  std::unique_ptr<CycleWaits> own;
  // Without waits from the caller, the default is built and kept alive by own.
  if (waits == nullptr) {
    own = bell_waits(shared);
    waits = own.get();
  }
  const auto step = static_cast<std::uint64_t>(pause.count());
  CycleMemory memory;
  for (;;) {
    // News from now on is news for the next cycle.
    waits->take_news();
    bool failed = false;
    try {
      if (!run_cycle(shared, gui, memory, hooks)) return;
    } catch (const std::exception& e) {
      failed = true;
      auto app = shared.lock();
      log_line(*app, std::string("supervisor: a cycle failed: ") + e.what());
    }
    std::uint64_t end = 0;
    CyclePace pace;
    const platform::SystemClock* clock = nullptr;
    {
      auto app = shared.lock();
      clock = app->clock.get();
      end = clock->clock_now_ms();
      pace = cycle_pace(*app, memory, hooks, end);
    }
    // After a failure, while in motion, or with no news source, the loop waits one pause without
    // listening for news.
    if (failed || pace.in_motion || !waits->hears_news()) {
      (void)waits->wait(end + step, false);
      continue;
    }
    std::optional<std::uint64_t> until;
    std::uint64_t slack = 0;
    if (pace.due) {
      // Not before the next pause has passed, and at the latest on the grid after the instant.
      until = std::max(*pace.due, end + step);
      slack = on_grid(*pace.due, end, step) - *until;
    }
    // News ends the wait early; the next cycle then waits for the next grid instant without
    // listening. For example, news at 11100 gives a cycle at 11500.
    if (waits->wait(until, true, slack)) {
      // News: the next cycle comes at the grid's next instant.
      (void)waits->wait(on_grid(clock->clock_now_ms(), end, step), false);
    }
  }
}

}  // namespace tessari
