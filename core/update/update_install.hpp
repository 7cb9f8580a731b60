// The install: the decision in the update step, the orderly stop before it, the arrival marker,
// the hand-over to the facility, the brake after a failure, and the update window's bookkeeping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state/app.hpp"
#include "core/update/update_driver.hpp"

namespace tessari::update {

// Whether the install decision over version v can come to an install: the owner asked for it,
// or an automatic install of v is allowed (switched on, v not braked). Lock held.
bool install_may_follow(const App& app, const std::string& v);

// The install decision for phase Ready with version v, downloaded, now ≥ install_not_before.
// `reading` is the activity reading of this cycle; the automatic branch takes it over.
// Answers whether to install. Lock held.
bool install_decision(App& app, const std::string& v, std::uint64_t now,
                      std::optional<Activity>& reading);

// The install action: stops the children and installs once they are down. Answers whether the
// step counts as changed.
bool install_action(SharedApp& shared, UpdateDriver& driver, const std::string& v,
                    std::uint64_t now);

// Installs the installer in hand once the children are stopped; returns only when nothing was
// installed. A facility that returns without an error has the window host restart the program
// (which returns only with a host that does not end the process, as in tests).
void install_approved_update(SharedApp& shared, UpdateDriver& driver, std::uint64_t now);

// The cycle's install action at the end of a stop: installs when the phase is Applying; when
// the install was called off meanwhile, starts the children again.
void install_when_applying(SharedApp& shared, UpdateDriver& driver, std::uint64_t now);

// Marks the update as failed in the update window state and shows the window.
void show_update_progress(SharedApp& shared, UpdateDriver& driver);

// The update window's state at the end of every update step.
void refresh_update_window(SharedApp& shared, UpdateDriver& driver);

// The person closed the update window: it is not shown again for this update. Lock held.
void note_update_window_closed(App& app);

// Points the update window at update.html#{fragment} and shows it.
void open_update_window(GuiHost& gui, const UpdateWindow& window, bool dark);

}  // namespace tessari::update
