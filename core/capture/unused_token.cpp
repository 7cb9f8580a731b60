// Taking back a token minted for nothing.
#include "core/capture/unused_token.hpp"

#include <algorithm>
#include <utility>

#include "core/capture/upload_tokens.hpp"
#include "core/state/app_ops.hpp"
#include "core/text/unicode.hpp"

namespace tessari::capture {
namespace {

// Keeps only the ids, moved out of the listed rows. A listing failure passes through as its
// sentence.
Result<std::vector<std::string>> listed_ids(const AdminCommand& server, std::string_view account) {
  auto rows = list_tokens_job(server, account);
  if (!rows) return err(std::move(rows).error());
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (auto& row : *rows) ids.push_back(std::move(row.id));
  return ids;
}

}  // namespace

// Trims once, so the before listing, the after listing and the revoke all use the account text
// stored here. A failed listing is kept, not returned, so the mint still runs and the take-back
// later answers unknown.
TokensBefore list_before_mint(const AdminCommand& server, std::string_view account) {
  const std::string trimmed(text::trim(account));
  return {trimmed, listed_ids(server, trimmed)};
}

TakeBack take_back(const AdminCommand& server, const TokensBefore& before, bool surely_minted) {
  using Outcome = TakeBack::Outcome;
  // Without a before listing no id can be called new, so nothing is revoked.
  if (!before.ids) {
    return {Outcome::unknown, "", "the tokens could not be listed before: " + before.ids.error()};
  }
  auto after = listed_ids(server, before.account);
  if (!after) return {Outcome::unknown, "", "the tokens could not be listed: " + after.error()};
  std::vector<std::string> fresh;
  // Each id missing from the before list counts once, and repeats in the after listing are
  // collapsed. Example: before {a,b}, after {a,b,c,c} gives fresh {c}, and c is revoked. After
  // {a,c,d} gives two, which is unknown.
  for (auto& id : *after) {
    const bool known = std::find(before.ids->begin(), before.ids->end(), id) != before.ids->end();
    if (!known && std::find(fresh.begin(), fresh.end(), id) == fresh.end()) {
      fresh.push_back(std::move(id));
    }
  }
  if (fresh.empty()) {
    // Nothing new and no sign of a mint gives the default outcome: none, with empty id and reason.
    if (!surely_minted) return {};
    return {Outcome::unknown, "", "the listing after the mint shows no new token"};
  }
  // Revokes only when exactly one id is new. With more, the minted one cannot be told from others
  // made meanwhile, so none is touched.
  if (fresh.size() > 1) {
    return {Outcome::unknown, "", std::to_string(fresh.size()) + " new tokens were listed"};
  }
  auto revoked = revoke_token_job(server, before.account, fresh.front());
  // The id stays with the revoke error so the log can name the token left on the server.
  if (!revoked) return {Outcome::left, fresh.front(), std::move(revoked).error()};
  return {Outcome::revoked, fresh.front(), ""};
}

// none and revoked both answer false.
bool token_may_be_left(const TakeBack& taken) {
  return taken.outcome == TakeBack::Outcome::left || taken.outcome == TakeBack::Outcome::unknown;
}

void log_take_back(App& app, std::string_view area, const TakeBack& taken) {
  std::string line(area);
  switch (taken.outcome) {
    case TakeBack::Outcome::none:
      return;
    case TakeBack::Outcome::revoked:
      line += ": the unused upload token " + taken.id + " was revoked";
      break;
    case TakeBack::Outcome::left:
      line += ": the unused upload token " + taken.id + " could not be revoked (" + taken.reason +
              "); it is left on the server";
      break;
    case TakeBack::Outcome::unknown:
      line += ": the unused upload token could not be told apart (" + taken.reason +
              "); it may be left on the server";
      break;
  }
  // Reached for revoked, left and unknown only, since none returned before any line was built.
  log_line(app, line);
}

std::string token_left_text(std::string_view account) {
  // The account is named so the owner knows whose token list to open.
  return "a token may have been made for " + std::string(account) +
         ": revoke it under Capture \u2192 Upload tokens";
}

}  // namespace tessari::capture
