// Minting the Auto URL.
#include "core/capture/auto_url.hpp"

#include "core/capture/minted_token.hpp"
#include "core/server/account_listing.hpp"
#include "core/server/admin_checks.hpp"
#include "core/server/auto_url_shape.hpp"
#include "core/text/unicode.hpp"

namespace tessari::capture {
namespace {

// Far above any address; an answer this long is not one.
constexpr std::size_t auto_url_limit = 64 * 1024;

}  // namespace

Result<SecretString> mint_auto_url_job(const AdminCommand& server) {
  auto listing = admin::admin_listing(server);
  if (!listing) return err(listing.error().text());
  if (listing->empty()) return err(std::string("no account yet"));
  const std::string_view account = text::trim(listing->front().name);
  if (!admin::is_account_name(account)) {
    return err(admin::AdminError{admin::AdminError::Kind::BadAccountName}.text());
  }
  auto minted = mint_output(
      server, {"admin", "tokens", "mint", std::string(account), "--scopes", "autofetch"},
      auto_url_limit, not_an_auto_url);
  if (!minted) return err(std::move(minted).error());
  // The untrimmed output is wiped when `minted` goes.
  SecretString url(text::trim(minted->expose()));
  if (!admin::is_auto_url(url.expose())) return err(std::string(not_an_auto_url));
  return url;
}

}  // namespace tessari::capture
