// Making accounts and changing the owner's Discord link.
#include "core/accounts/account_jobs.hpp"

#include <utility>

#include "core/accounts/account_book.hpp"
#include "core/server/admin_checks.hpp"
#include "core/server/admin_client.hpp"
#include "core/server/discord_answers.hpp"
#include "core/state/app_ops.hpp"
#include "core/text/unicode.hpp"

namespace tessari::accounts {

using admin::AdminError;

namespace {

// The listing after a change; its failure is dropped.
std::optional<Listing> listing_after(const AdminCommand& server) {
  auto listing = admin::admin_listing(server);
  if (!listing) return std::nullopt;
  return std::move(listing).value();
}

}  // namespace

Result<ServerChange> make_account_job(const AdminCommand& server, std::string_view name,
                                      SecretString password) {
  if (!admin::is_account_name(name))
    return err(AdminError{AdminError::Kind::BadAccountName}.text());
  auto answer = admin::run_admin(
      server, {"admin", "users", "create", std::string(text::trim(name))}, &password);
  password.clear();
  if (!answer) return err(answer.error().text());
  return ServerChange{std::move(answer).value(), listing_after(server)};
}

void store_new_account(App& app, const ServerChange& made) {
  log_line(app, "account: " + made.answer);
  if (made.listing) sync_accounts(app, *made.listing);
}

Result<ServerChange> discord_link_job(const Result<AdminCommand>& server,
                                      std::optional<std::string_view> user_id) {
  if (!server) return err(server.error());
  auto listing = admin::admin_listing(*server);
  if (!listing) return err(listing.error().text());
  if (listing->empty()) return err(std::string("no account yet"));
  const std::string& owner = listing->front().name;
  auto answer = user_id ? admin::link_discord_user_cli(*server, owner, *user_id)
                        : admin::unlink_discord_user_cli(*server, owner);
  if (!answer) return err(answer.error().text());
  return ServerChange{std::move(answer).value(), listing_after(*server)};
}

Status store_link_outcome(App& app, const Result<ServerChange>& outcome) {
  if (!outcome) {
    app.discord.owner_kind = admin::LinkOutcome::refused;
    app.discord.owner_said = outcome.error();
    return err(outcome.error());
  }
  auto said = admin::link_state(outcome->answer);
  app.discord.owner_kind = said.kind;
  app.discord.owner_said = std::move(said.word);
  log_line(app, "account: Discord user id " + app.discord.owner_said);
  if (outcome->listing) sync_accounts(app, *outcome->listing);
  return {};
}

}  // namespace tessari::accounts
