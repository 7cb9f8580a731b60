// Saving the Pass token.
#include "core/accounts/pass_token.hpp"

#include <string>

#include "core/checks/admin_error.hpp"
#include "core/checks/shape_checks.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/state/app_ops.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/text/secret.hpp"
#include "core/text/unicode.hpp"

namespace tessari::accounts {

namespace {

std::string refusal() {
  return checks::AdminError{checks::AdminError::Kind::BadPassToken}.text();
}

}  // namespace

Status save_pass_token(App& app, std::string_view token) {
  const std::string_view trimmed = text::trim(token);
  if (trimmed.empty()) {
    if (secret_present(app, credentials::pass_token)) return {};
    return err(refusal());
  }
  const SecretString copy(trimmed);
  if (!checks::is_pass_token(copy.expose())) return err(refusal());
  if (auto stored = app.credentials->set(credentials::pass_token, copy); !stored) {
    return err(stored.error().text());
  }
  log_line(app, "token: stored in the keyring");
  if (secret_present(app, credentials::pass_token)) {
    (void)restart_on_saved(app, "the new token");
  }
  return {};
}

}  // namespace tessari::accounts
