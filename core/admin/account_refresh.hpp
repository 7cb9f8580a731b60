// The application's own account listing: sync_accounts stores a listing in App, and
// refresh_own_accounts is the body of the short thread that the supervisor starts for it.
#pragma once

#include <future>
#include <span>

#include "core/admin/account_listing.hpp"
#include "core/app/app.hpp"
#include "core/app/app_ops.hpp"
#include "core/app/gui_host.hpp"

namespace tessari::admin {

// App locked. Replaces accounts, owner_discord_id (the first row's Discord id, else empty) and
// linked_accounts (rows with a Discord id, an empty one included) from the listing; marks
// accounts_seen once a listing holds an account and settles the drop folder's owner, saving
// the settings only when one of them changed. A failed save is logged and changes nothing.
void sync_accounts(App& app, std::span<const AccountRow> rows);

// Lists the server's accounts without the App lock, then under the lock stores the listing and
// sends true, or logs the failure and sends false; after a stored listing it emits
// "tessari://changed". `server` (and its secrets) is dropped when the thread ends. Never throws.
void refresh_own_accounts(SharedApp& shared, GuiHost& gui, ServerProgram server,
                          std::promise<bool> done);

}  // namespace tessari::admin
