// The Discord screen's part of the state answer.
#include "core/ipc/ui_state_discord.hpp"

#include "core/text/unicode.hpp"

namespace tessari {

UiDiscord build_ui_discord(const App& app) {
  const Discord& d = app.config.discord;
  UiDiscord ui;
  ui.stored = d;
  ui.available = true;
  ui.accounts = app.accounts.names;
  ui.bound = app.discord.bound;
  if (app.discord.refused) {
    ui.state = "refused";
  } else if (!text::trim(d.guild_id).empty()) {
    ui.state = d.just_me ? "linked · just me" : "linked";
  }
  ui.owner_id = app.discord.owner_id;
  ui.owner_said = app.discord.owner_said;
  ui.owner_refused = app.discord.owner_refused;
  ui.linked_accounts = app.accounts.linked_accounts;
  return ui;
}

}  // namespace tessari
