// The account and Discord-link jobs that run the server's admin lines without the App lock,
// and the steps that store their outcome in App under it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/server/account_listing.hpp"
#include "core/server/admin_command.hpp"
#include "core/state/app.hpp"
#include "core/text/secret.hpp"

namespace tessari::accounts {

using Listing = std::vector<admin::AccountRow>;

// A change the server made: its answer line and, when it could be read, the listing after it.
struct ServerChange {
  std::string answer;
  std::optional<Listing> listing;
};

// Refuses a name that is not an account name before anything runs; then "admin users create
// <name>" with the password's bytes, exactly as given, on standard input only. The password
// is wiped as soon as the run ended, on every path; then the listing is read again (a failure
// of it is dropped). The error is the sentence for the page.
Result<ServerChange> make_account_job(const AdminCommand& server, std::string_view name,
                                      SecretString password);

// App locked, after a made account: logs "account: {answer}" and stores the listing read after
// it, when there is one.
void store_new_account(App& app, const ServerChange& made);

// Links `user_id` to the first listed account, or with none unlinks it: the environment's
// error, the listing's failure, "no account yet", a refused name or id, or the failed run; on
// success the listing is read again (a failure of it is dropped).
Result<ServerChange> discord_link_job(const Result<AdminCommand>& server,
                                      std::optional<std::string_view> user_id);

// App locked. Stores the outcome of a link or unlink: a failure becomes owner_said, of the kind
// refused, and is answered; a success stores the state word and its kind, logs "account: Discord
// user id {word}" and stores the listing read after it.
Status store_link_outcome(App& app, const Result<ServerChange>& outcome);

}  // namespace tessari::accounts
