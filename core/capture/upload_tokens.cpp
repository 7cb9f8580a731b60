// Listing and revoking the capture account's upload tokens.
#include "core/capture/upload_tokens.hpp"

#include <algorithm>
#include <utility>

#include "core/build_settings.hpp"
#include "core/server/admin_checks.hpp"
#include "core/server/admin_client.hpp"
#include "core/state/app_ops.hpp"
#include "core/text/unicode.hpp"

namespace tessari::capture {

namespace {

// constexpr so the static_assert below can call it on the build prefix.
constexpr bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr std::string_view prefix = build::upload_token_prefix;
// A prefix that is not two ASCII letters and an underscore stops the build, instead of surfacing
// later while listings are read.
static_assert(prefix.size() == 3 && ascii_letter(prefix[0]) && ascii_letter(prefix[1]) &&
                  prefix[2] == '_',
              "the upload-token prefix is two letters and an underscore");

}  // namespace

using admin::AdminError;

Result<std::vector<admin::TokenRow>> list_tokens_job(const AdminCommand& server,
                                                     std::string_view account) {
  // A malformed name never reaches the server's command line. The page gets the fixed
  // BadAccountName sentence.
  if (!admin::is_account_name(account)) {
    return err(AdminError{AdminError::Kind::BadAccountName}.text());
  }
  auto output = admin::run_admin_output(
      server, {"admin", "tokens", "list", std::string(text::trim(account))});
  if (!output) return err(output.error().text());
  return admin::read_token_listing(output->stdout, build::upload_token_prefix);
}

Result<std::string> revoke_token_job(const AdminCommand& server, std::string_view account,
                                     std::string_view id) {
  if (!admin::is_account_name(account)) {
    return err(AdminError{AdminError::Kind::BadAccountName}.text());
  }
  // The account is checked first, so when both values are bad the account refusal is the one
  // reported.
  if (!admin::is_token_id(id)) return err(AdminError{AdminError::Kind::BadTokenId}.text());
  auto answer = admin::run_admin(
      server,
      {"admin", "tokens", "revoke", std::string(text::trim(account)), std::string(text::trim(id))});
  // A run failure or a non-zero exit comes back as AdminError::text.
  if (!answer) return err(answer.error().text());
  return std::move(answer).value();
}

void keep_tokens(App& app, std::vector<admin::TokenRow> rows) {
  // Replaces the whole kept list; nothing is merged with earlier rows.
  app.capture.tokens = std::move(rows);
}

void forget_token(App& app, std::string_view id) {
  // The line names no id. It is written even when no kept row matches.
  log_line(app, "capture: a token was revoked");
  const std::string_view trimmed = text::trim(id);
  // Every row whose id equals the trimmed id goes, so a list holding it twice keeps none.
  std::erase_if(app.capture.tokens, [&](const admin::TokenRow& row) { return row.id == trimmed; });
}

}  // namespace tessari::capture
