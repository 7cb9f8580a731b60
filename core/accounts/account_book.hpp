// What the application keeps of the server's accounts: sync_accounts stores a listing in App,
// reconcile_accounts settles the settings that follow from it and restarts when they changed.
#pragma once

#include <span>

#include "core/server/account_listing.hpp"
#include "core/state/app.hpp"

namespace tessari::accounts {

// App locked. Replaces the account names, the owner's Discord id (the first row's, else empty)
// and the linked accounts (rows with a Discord id, an empty one included) from the listing,
// marks the accounts read in this run, then reconcile_accounts.
void sync_accounts(App& app, std::span<const admin::AccountRow> rows);

// App locked. Settles the drop folder's owner and, on the first listing with an account,
// accounts_seen; saves the settings only when one of them changed (a failed save is logged and
// changes nothing more). When the owner changed, or the first account made who may register
// take over the server's environment, the children restart if the app is ready to run and no
// update is being installed.
void reconcile_accounts(App& app);

}  // namespace tessari::accounts
