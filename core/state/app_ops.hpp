// The small operations over App that the whole program shares: logging, credential presence,
// committing settings, readiness to run and the drop folder's owner.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/server/admin_command.hpp"
#include "core/state/app.hpp"

namespace tessari {

// Writes one line to the application log; errors are dropped. The caller holds the lock.
void log_line(App& app, std::string_view text);

// True when the store answers a length above 0 for the entry; an error counts as false.
bool secret_present(App& app, std::string_view entry);
// Both bucket keys of the live store are stored.
bool has_s3_keys(App& app);

// Saves `next` to config.json and only then makes it App's settings; answers the save's sentence.
Status commit_config(App& app, Config next);

// The store is set up, the box has a name when a Pass token is stored, and the bucket keys are
// stored unless the store is a folder.
bool ready_to_run(App& app);

// The server's admin command from the locked App: the program in the install folder, the admin
// environment from the settings, folders, credential store and encoder facts, and the scratch
// folder; or the sentence that says what is missing.
Result<AdminCommand> admin_command(App& app);
// The same, taking the lock itself, so that the admin run happens unlocked.
Result<AdminCommand> admin_command(SharedApp& shared);

// Settles the drop folder's owner in `config` against the listed accounts; true when it changed.
bool owner_still_listed(Config& config, std::span<const std::string> accounts);

}  // namespace tessari
