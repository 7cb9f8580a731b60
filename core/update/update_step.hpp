// The update step of every supervisor cycle: collects a download, publishes the check text,
// reads the server's activity when an install may be near, picks the cycle's action (check,
// download, install) and carries it out; plus the owner's two requests.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "core/state/app.hpp"
#include "core/update/update_driver.hpp"

namespace tessari::update {

// One update step at cycle time `now`. Takes and releases the App lock itself; may emit
// "tessari://changed"; ends with refresh_update_window.
void update_step(SharedApp& shared, UpdateDriver& driver, std::uint64_t now);

// The update step's rules, read from the state: for each piece of work, the instant from which
// it is due (none: it is not). A step carries out at most one action, the first due in the order
// check, download, install decision; what it leaves stays due for the next. Lock held.
struct UpdateRules {
  std::optional<std::uint64_t> check;
  std::optional<std::uint64_t> download;  // the offered version, not yet in hand
  std::optional<std::uint64_t> decision;  // the install decision over the installer in hand
  bool decision_may_install = false;      // ... which can come to an install
  std::optional<std::uint64_t> reading;   // a new activity reading beside the installer
};
UpdateRules update_rules(const App& app);

// The first instant at which the update step has work: its rules' earliest (at or before `now`
// while work is left from a step that did something else first), `now` while a download runs,
// whose answer every step looks for, or the next "checked … ago" text; none: only news gives it
// work. Lock held.
std::optional<std::uint64_t> update_due_at(const App& app, const UpdateDriver& driver,
                                           std::uint64_t now);

// The check, with the App lock released: asks the facility (15 s per request) and records the
// answer in UpdateState.
void run_update_check(SharedApp& shared, UpdateDriver& driver, std::uint64_t now);

// The download thread's body: checks again, refuses an offer other than `version`, downloads
// and sends one message. Touches nothing of App.
void download_offered_update(BuildUpdater build_updater, std::string version,
                             std::promise<Result<InstallerInHand>> answer);

// The owner asks for a check (command check_update, the tray's update item). Lock held.
void request_update_check(App& app);
// The owner asks for the install (command apply_update, the tray's update item). Lock held.
void ask_for_install(App& app);

}  // namespace tessari::update
