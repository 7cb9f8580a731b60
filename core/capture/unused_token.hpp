// An upload token minted for something that then did not happen (a ShareX file not written, an
// Auto URL refused): told apart from the account's other tokens by a listing before the mint and
// one after it, and revoked. Only its id is ever named; the token itself is never seen here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/server/admin_command.hpp"
#include "core/state/app.hpp"

namespace tessari::capture {

// The ids of the account's tokens before a mint, or why they could not be listed.
struct TokensBefore {
  std::string account;
  Result<std::vector<std::string>> ids = std::vector<std::string>{};
};

// Lists the tokens of `account` (trimmed). Runs without the App lock.
TokensBefore list_before_mint(const AdminCommand& server, std::string_view account);

// What became of a token minted for nothing.
struct TakeBack {
  enum class Outcome {
    none,     // the listing holds no new token, and the server may have kept none
    revoked,  // the one new token, revoked
    left,     // the one new token, whose revocation failed
    unknown,  // no listing, more than one new token, or none where one was surely made: it
              // cannot be told apart
  };
  Outcome outcome = Outcome::none;
  std::string id;      // revoked, left
  std::string reason;  // left, unknown
};

// Lists the account's tokens again: the one id new since `before` is the minted token, revoked
// as revoke_token revokes. `surely_minted`: the server answered with the token, so a listing
// that shows none new does not mean there is none. Runs without the App lock.
TakeBack take_back(const AdminCommand& server, const TokensBefore& before, bool surely_minted);

// True when a token may still be on the server.
bool token_may_be_left(const TakeBack& taken);

// App locked: logs the outcome by the token's id under `area` ("capture", "discord"); nothing
// for `none`.
void log_take_back(App& app, std::string_view area, const TakeBack& taken);

// What the owner reads when a token may be left: which account's and where to revoke it.
std::string token_left_text(std::string_view account);

}  // namespace tessari::capture
