// Storing the server's account listing in App.
#include "core/admin/account_refresh.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace tessari::admin {

void sync_accounts(App& app, std::span<const AccountRow> rows) {
  std::vector<std::string> accounts;
  std::vector<std::string> linked;
  for (const auto& row : rows) {
    accounts.push_back(row.name);
    if (row.discord) linked.push_back(row.name);
  }
  app.owner_discord_id = !rows.empty() && rows.front().discord ? *rows.front().discord : "";
  app.linked_accounts = std::move(linked);
  app.accounts = std::move(accounts);

  Config next = clone_config(app.config);
  bool changed = false;
  if (!next.accounts_seen && !app.accounts.empty()) {
    next.accounts_seen = true;
    changed = true;
  }
  if (owner_still_listed(next, app.accounts)) changed = true;
  if (!changed) return;
  if (auto saved = commit_config(app, std::move(next)); !saved) {
    log_line(app, "account: could not keep that an account exists: " + saved.error());
  }
}

void refresh_own_accounts(SharedApp& shared, GuiHost& gui, ServerProgram server,
                          std::promise<bool> done) {
  bool reported = false;
  try {
    auto listing = admin_listing(server.program, server.env);
    if (listing) {
      sync_accounts(*shared.lock(), *listing);
      done.set_value(true);
      reported = true;
      gui.emit_event("tessari://changed", "null");
    } else {
      auto app = shared.lock();
      log_line(*app, "account: the app's own listing failed: " + listing.error().text());
      done.set_value(false);
      reported = true;
    }
  } catch (const std::exception& e) {
    try {
      auto app = shared.lock();
      log_line(*app, std::string("account: the app's own listing stopped: ") + e.what());
    } catch (...) {
    }
  } catch (...) {
  }
  if (!reported) {
    try {
      done.set_value(false);
    } catch (...) {
    }
  }
}

}  // namespace tessari::admin
