// The capture account's upload tokens: the listing and revoke jobs that run the server's admin
// lines without the App lock, and the steps that keep their outcome in App under it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/server/admin_command.hpp"
#include "core/server/token_listing.hpp"
#include "core/state/app.hpp"

namespace tessari::capture {

// "admin tokens list <account>" read by the listing grammar; refuses a bad account name before
// anything runs. The error is the sentence for the page.
Result<std::vector<admin::TokenRow>> list_tokens_job(const AdminCommand& server,
                                                     std::string_view account);

// "admin tokens revoke <account> <id>" with both trimmed; refuses a bad account name, then a bad
// token id, before anything runs. The answer is the server's first line.
Result<std::string> revoke_token_job(const AdminCommand& server, std::string_view account,
                                     std::string_view id);

// App locked: the listing of `account` (trimmed, as it was listed) becomes the kept token list,
// unless the capture account changed meanwhile: then the listing is dropped, so that no token
// of one account is shown, or revoked, as another's.
void keep_tokens(App& app, std::string_view account, std::vector<admin::TokenRow> rows);

// App locked, after a revocation the server accepted: logs it and drops every kept row whose id
// is the trimmed `id`.
void forget_token(App& app, std::string_view id);

}  // namespace tessari::capture
