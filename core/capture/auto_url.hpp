// The Tessari Auto URL: a fresh upload token of the owner's first account with the scope
// autofetch, in an address the page shows once. Nothing keeps it.
#pragma once

#include "core/capture/minted_token.hpp"
#include "core/server/admin_command.hpp"

namespace tessari::capture {

inline constexpr std::string_view not_an_auto_url =
    "that did not come back as a Tessari Auto URL; nothing was kept";
// Its beginning, when its token may be left.
inline constexpr std::string_view not_an_auto_url_head =
    "that did not come back as a Tessari Auto URL";

// Lists the accounts, then runs "admin tokens mint <first account> --scopes autofetch"; the
// answer is its whole standard output trimmed, when is_auto_url accepts it. Errors: the
// listing's, "no account yet", the account-name refusal, the mint run's, not_an_auto_url (the
// token taken back; where it may be left, the sentence says where to revoke it).
Minted mint_auto_url_job(const AdminCommand& server);

}  // namespace tessari::capture
