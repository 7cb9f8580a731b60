// Minting the Auto URL.
#include "core/capture/auto_url.hpp"

#include "core/server/account_listing.hpp"
#include "core/server/admin_checks.hpp"
#include "core/server/auto_url_shape.hpp"
#include "core/text/unicode.hpp"

namespace tessari::capture {
namespace {

// Far above any address; an answer this long is not one.
constexpr std::size_t auto_url_limit = 64 * 1024;

bool trimmed_auto_url(std::string_view output) {
  return admin::is_auto_url(text::trim(output));
}

}  // namespace

Minted mint_auto_url_job(const AdminCommand& server) {
  auto listing = admin::admin_listing(server);
  if (!listing) return Minted::refused(listing.error().text());
  if (listing->empty()) return Minted::refused(std::string("no account yet"));
  const std::string_view account = text::trim(listing->front().name);
  if (!admin::is_account_name(account)) {
    return Minted::refused(admin::AdminError{admin::AdminError::Kind::BadAccountName}.text());
  }
  Minted minted = mint_token(
      server, account, {"admin", "tokens", "mint", std::string(account), "--scopes", "autofetch"},
      auto_url_limit, trimmed_auto_url, {not_an_auto_url, not_an_auto_url_head});
  // The untrimmed output is wiped as it is replaced.
  if (minted.answer) minted.answer = SecretString(text::trim(minted.answer->expose()));
  return minted;
}

}  // namespace tessari::capture
