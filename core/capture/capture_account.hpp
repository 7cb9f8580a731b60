// Who the capture tools work for: the capture account (held in App only) and the drop-folder
// watch switch with the owner it needs.
#pragma once

#include <string_view>

#include "core/result.hpp"
#include "core/state/app.hpp"

namespace tessari::capture {

// App locked: the trimmed account (empty too) becomes the capture account; the kept token list,
// which was the previous account's, is emptied. Nothing is logged or saved.
void set_capture_account(App& app, std::string_view account);

// App locked: saves the watch switch, logs "drop folder: watch on|off" and settles the drop
// folder's owner with the accounts App knows (which may restart the children). The answer is
// true when the accounts should be listed now to settle the owner: the watch is on, no account
// is known and the box is ready to run. A failed save is its sentence; nothing else happens.
Result<bool> save_drop_watch(App& app, bool on);

}  // namespace tessari::capture
