// The update step, the check and the download thread.
#include "core/update/update_step.hpp"

#include <chrono>
#include <exception>
#include <thread>

#include "core/server/admin_command.hpp"
#include "core/state/app_ops.hpp"
#include "core/state/page_events.hpp"
#include "core/update/update_install.hpp"
#include "core/update/update_texts.hpp"
#include "core/update/version.hpp"

namespace tessari::update {

namespace {

using Kind = UpdatePhase::Kind;

std::uint64_t since(std::uint64_t now, std::uint64_t then) {
  return now > then ? now - then : 0;
}

bool activity_fresh(const UpdateState& s, std::uint64_t now) {
  return s.activity && since(now, s.activity_at) < activity_fresh_ms;
}

enum class Action { None, Check, Download, Install };

// Step 1: the download's message, if it came.
bool collect_download(SharedApp& shared, UpdateDriver& driver, std::uint64_t now) {
  if (!driver.download) return false;
  auto& channel = *driver.download;
  if (channel.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  Result<InstallerInHand> message = err("the download stopped without a word");
  try {
    message = channel.get();
  } catch (const std::exception&) {
    // The thread ended without sending its message.
  }
  driver.download.reset();

  auto app = shared.lock();
  UpdateState& s = app->update;
  if (!message) {
    log_line(*app, "update: the download did not work: " + message.error());
    s.downloaded = false;
    s.note = "the download did not work: " + message.error();
    s.download_not_before = later(now, s.retry_interval);
    driver.in_hand.reset();
  } else {
    log_line(*app, "update: " + message->version + ", was downloaded and its signature checks out");
    s.downloaded = true;
    s.note.reset();
    s.install_not_before = now;
    driver.in_hand = std::move(message).value();
  }
  return true;
}

void start_download(SharedApp& shared, UpdateDriver& driver, const std::string& version) {
  if (driver.download) return;
  {
    auto app = shared.lock();
    log_line(*app, "update: downloading " + version);
  }
  std::promise<Result<InstallerInHand>> answer;
  driver.download = answer.get_future();
  try {
    std::thread(download_offered_update, driver.build_updater, version, std::move(answer)).detach();
  } catch (const std::exception&) {
    // No thread: the dropped promise reads as a download that stopped without a word.
  }
}

}  // namespace

void request_update_check(App& app) {
  if (app.update.built_in) {
    UpdateState& s = app.update;
    if (s.phase.is(Kind::Failed)) s.phase = UpdatePhase::quiet();
    s.check_asked = !s.phase.is(Kind::Applying);
    s.next_check = 0;
    log_line(app, "update: a check was asked for");
  }
  if (app.update.window) app.update.window->dismissed = false;
}

void ask_for_install(App& app) {
  app.update.install_now = true;
  app.update.install_not_before = 0;
  log_line(app, "update: an install was asked for");
}

UpdateRules update_rules(const App& app) {
  UpdateRules rules;
  const UpdateState& s = app.update;
  // Applying follows the stop; disabled updates wait for news.
  if (!s.built_in || !app.config.updates.enabled || s.phase.is(Kind::Applying)) return rules;
  rules.check = s.next_check;
  if (!s.phase.is(Kind::Ready)) return rules;
  if (!s.downloaded) {
    rules.download = s.download_not_before;
    return rules;
  }
  rules.decision = s.install_not_before;
  rules.decision_may_install = install_may_follow(app, s.phase.text);
  rules.reading = s.activity ? later(s.activity_at, activity_fresh_ms) : 0;
  return rules;
}

std::optional<std::uint64_t> update_due_at(const App& app, const UpdateDriver& driver,
                                           std::uint64_t now) {
  if (driver.download) return now;
  if (!app.update.built_in) return std::nullopt;
  std::optional<std::uint64_t> due;
  const auto consider = [&](std::optional<std::uint64_t> at) {
    if (at && (!due || *at < *due)) due = at;
  };
  const UpdateRules rules = update_rules(app);
  consider(rules.check);
  consider(rules.download);
  // A decision that cannot install only keeps its note.
  if (rules.decision_may_install) consider(rules.decision);
  consider(rules.reading);
  consider(update_checked_text_changes_at(app.update, now));
  return due;
}

void run_update_check(SharedApp& shared, UpdateDriver& driver, std::uint64_t now) {
  Result<std::optional<UpdateOffer>> answer = err("no updater");
  auto updater = driver.build_updater();
  if (!updater) {
    answer = err(std::move(updater).error());
  } else {
    answer = (*updater)->check(std::chrono::milliseconds(check_timeout_ms));
  }

  auto app = shared.lock();
  UpdateState& s = app->update;
  if (!answer) {
    const std::string& e = answer.error();
    const bool nothing_here = e.find("fallback platforms") != std::string::npos &&
                              e.find("were found") != std::string::npos;
    s.next_check = later(now, failed_check_retry_ms);
    s.check_asked = false;
    if (!s.phase.is(Kind::Ready))
      s.phase = UpdatePhase::failed(nothing_here ? "nothing for this PC yet" : e);
    log_line(*app, "update: the check failed: " + e);
    return;
  }
  s.next_check = later(now, s.check_interval);
  s.check_asked = false;
  s.last_check = now;
  if (!answer->has_value()) {
    s.found_nothing = true;
    s.downloaded = false;
    s.phase = UpdatePhase::quiet();
    s.note.reset();
  } else {
    const std::string found = (*answer)->version;
    s.found_nothing = false;
    if (!is_newer_version(s.current_version, found)) {
      s.downloaded = false;
      s.phase = UpdatePhase::failed(found + " refused; nothing was installed");
    } else if (!(s.phase.is(Kind::Ready) && s.phase.text == found)) {
      s.downloaded = false;
      s.phase = UpdatePhase::ready(found);
      s.install_not_before = now;
      s.download_not_before = now;
      s.note.reset();
    }
  }
  s.last_check_text = update_checked_text(s, now);
  const std::string status = update_status_text(s);
  log_line(*app,
           "update: " + (status.empty() ? std::string("this is the newest Tessari") : status));
}

void download_offered_update(BuildUpdater build_updater, std::string version,
                             std::promise<Result<InstallerInHand>> answer) {
  try {
    auto updater = build_updater();
    if (!updater) {
      answer.set_value(err(std::move(updater).error()));
      return;
    }
    auto offered = (*updater)->check(std::nullopt);
    if (!offered) {
      answer.set_value(err(std::move(offered).error()));
      return;
    }
    if (!offered->has_value()) {
      answer.set_value(err("that release is no longer published"));
      return;
    }
    UpdateOffer offer = std::move(**offered);
    if (offer.version != version) {
      answer.set_value(
          err(offer.version + " is published now, not " + version + "; nothing was downloaded"));
      return;
    }
    auto bytes = (*updater)->download(offer);
    if (!bytes) {
      answer.set_value(err(std::move(bytes).error()));
      return;
    }
    answer.set_value(
        InstallerInHand{*updater, std::move(offer), std::move(version), std::move(bytes).value()});
  } catch (const std::exception&) {
    // The promise is dropped unanswered: the step logs that the download stopped without a word.
  }
}

void update_step(SharedApp& shared, UpdateDriver& driver, std::uint64_t now) {
  bool changed = collect_download(shared, driver, now);

  bool built_in = false;
  std::optional<Result<AdminCommand>> command;
  {
    auto app = shared.lock();
    built_in = app->update.built_in;
    if (built_in) {
      UpdateState& s = app->update;
      auto checked = update_checked_text(s, now);
      if (checked != s.last_check_text) {
        s.last_check_text = std::move(checked);
        changed = true;
      }
      const Updates& u = app->config.updates;
      const bool stale_reading = !s.activity || since(now, s.activity_at) >= activity_fresh_ms;
      if (auto_install_due(s, now, u.enabled, u.apply_automatically) ||
          (s.phase.is(Kind::Ready) && s.downloaded && stale_reading)) {
        command = admin_command(*app);
      }
    }
  }

  if (built_in) {
    std::optional<Activity> reading;
    if (command) reading = driver.read_activity(*command);

    Action action = Action::None;
    std::string version;
    {
      auto app = shared.lock();
      UpdateState& s = app->update;
      const bool enabled = app->config.updates.enabled;
      const bool automatic = app->config.updates.apply_automatically;
      if (!reading && auto_install_due(s, now, enabled, automatic)) {
        // The switches changed since the reading was decided: wait for the next cycle.
      } else if (!enabled) {
        s.found_nothing = false;
        s.check_asked = false;
        if (!s.phase.is(Kind::Quiet) || s.note || s.install_now) {
          s.phase = UpdatePhase::quiet();
          s.note.reset();
          s.downloaded = false;
          s.install_now = false;
          s.next_check = 0;
        }
      } else {
        // One action, the first that the rules make due; the pace sees what is left.
        const UpdateRules rules = update_rules(*app);
        const auto due = [now](std::optional<std::uint64_t> at) { return at && now >= *at; };
        if (due(rules.check)) {
          s.next_check = later(now, s.check_interval);
          action = Action::Check;
        } else if (due(rules.download)) {
          version = s.phase.text;
          s.download_not_before = later(now, s.retry_interval);
          s.note = "Downloading…";
          action = Action::Download;
        } else if (due(rules.decision)) {
          version = s.phase.text;
          if (install_decision(*app, version, now, reading)) action = Action::Install;
        }
      }

      // A ready installer keeps a fresh reading; otherwise this cycle's reading is the one kept.
      if (!(s.phase.is(Kind::Ready) && s.downloaded && activity_fresh(s, now)) && reading) {
        s.activity = std::move(reading);
        s.activity_at = now;
      }
      if (!s.downloaded) driver.in_hand.reset();
    }

    switch (action) {
      case Action::None:
        break;
      case Action::Check:
        run_update_check(shared, driver, now);
        changed = true;
        break;
      case Action::Download:
        start_download(shared, driver, version);
        changed = true;
        break;
      case Action::Install:
        if (install_action(shared, driver, version, now)) changed = true;
        break;
    }
  }

  if (changed) emit_changed(driver.gui);
  refresh_update_window(shared, driver);
}

}  // namespace tessari::update
