// The Discord screen's part of the state answer.
#include "core/ipc/ui_state_discord.hpp"

#include "core/text/unicode.hpp"

namespace tessari {

DiscordHead discord_head(const App& app) {
  const Discord& d = app.config.discord;
  if (app.discord.refused) return DiscordHead::refused;
  if (text::trim(d.guild_id).empty()) return DiscordHead::none;
  return d.just_me ? DiscordHead::linked_just_me : DiscordHead::linked;
}

UiDiscord build_ui_discord(const App& app) {
  UiDiscord ui;
  ui.stored = app.config.discord;
  ui.available = true;
  ui.accounts = app.accounts.names;
  ui.accounts_read = app.accounts.read;
  ui.bound = app.discord.bound;
  const DiscordHead head = discord_head(app);
  ui.state = json::name_of(head);
  ui.state_kind = json::kind_of(head);
  ui.owner_id = app.discord.owner_id;
  ui.owner_said = app.discord.owner_said;
  ui.owner_kind = app.discord.owner_kind;
  ui.owner_refused = ui.owner_kind == admin::LinkOutcome::refused;
  // Before any link or unlink (or after an empty answer), the id shown is the owner's link.
  if (ui.owner_said.empty() && !ui.owner_id.empty() && !ui.owner_refused) {
    ui.owner_kind = admin::LinkOutcome::linked;
  }
  ui.linked_accounts = app.accounts.linked_accounts;
  return ui;
}

}  // namespace tessari
