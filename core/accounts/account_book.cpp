// Storing a listing and settling what follows from it.
#include "core/accounts/account_book.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/accounts/restart_request.hpp"
#include "core/server/server_env.hpp"
#include "core/state/app_ops.hpp"

namespace tessari::accounts {

void sync_accounts(App& app, std::span<const admin::AccountRow> rows) {
  std::vector<std::string> names;
  std::vector<std::string> linked;
  for (const auto& row : rows) {
    names.push_back(row.name);
    if (row.discord) linked.push_back(row.name);
  }
  app.discord.owner_id = !rows.empty() && rows.front().discord ? *rows.front().discord : "";
  app.accounts.linked_accounts = std::move(linked);
  app.accounts.names = std::move(names);
  app.accounts.read = AccountsRead::read;
  reconcile_accounts(app);
}

void reconcile_accounts(App& app) {
  Config next = clone_config(app.config);
  const auto& names = app.accounts.names;
  bool first_account = false;
  if (!names.empty() && !next.accounts_seen) {
    next.accounts_seen = true;
    // Until now the server was told "closed"; from here on the owner's choice holds.
    first_account = registration_env_value(next).has_value();
  }
  const bool seen_changed = next.accounts_seen != app.config.accounts_seen;
  const bool owner_changed = owner_still_listed(next, names);
  if (!seen_changed && !owner_changed) return;

  const std::string owner = next.drop_folder_owner;
  if (auto saved = commit_config(app, std::move(next)); !saved) {
    log_line(app, "account: could not keep that an account exists: " + saved.error());
    return;
  }
  if (owner_changed) {
    log_line(app, !owner.empty()
                      ? "drop folder: owned by " + owner + "; the instance restarts to watch it"
                      : "drop folder: no account owns it any more; the instance restarts without "
                        "the watcher");
  }
  if (first_account)
    log_line(app, "account: the first account exists; who may register takes over");
  if ((owner_changed || first_account) && ready_to_run(app)) restart_unless_installing(app, "");
}

}  // namespace tessari::accounts
