// The capture account and the drop-folder watch.
#include "core/capture/capture_account.hpp"

#include <string>

#include "core/accounts/account_book.hpp"
#include "core/state/app_ops.hpp"
#include "core/text/unicode.hpp"

namespace tessari::capture {

void set_capture_account(App& app, std::string_view account) {
  app.capture.account = std::string(text::trim(account));
  app.capture.tokens.clear();
}

Result<bool> save_drop_watch(App& app, bool on) {
  Config next = clone_config(app.config);
  next.drop_watch = on;
  if (Status saved = commit_config(app, std::move(next)); !saved) return err(saved.error());
  log_line(app, on ? "drop folder: watch on" : "drop folder: watch off");
  accounts::reconcile_accounts(app);
  return on && app.accounts.names.empty() && ready_to_run(app);
}

}  // namespace tessari::capture
