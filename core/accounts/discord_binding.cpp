// Binding a Discord server and saving the bot's switches.
#include "core/accounts/discord_binding.hpp"

#include <algorithm>
#include <vector>

#include "core/server/admin_checks.hpp"
#include "core/server/admin_client.hpp"
#include "core/server/discord_answers.hpp"
#include "core/state/app_ops.hpp"
#include "core/text/unicode.hpp"

namespace tessari::accounts {

using admin::AdminError;

Status just_me_gate(const App& app, std::string_view account, bool just_me) {
  if (!just_me) return {};
  const std::string_view name = text::trim(account);
  const auto& linked = app.accounts.linked_accounts;
  if (std::find(linked.begin(), linked.end(), name) != linked.end()) return {};
  return err(std::string(just_me_gate_text));
}

Result<std::string> bind_discord_job(const AdminCommand& server, std::string_view guild,
                                     std::string_view account, bool just_me) {
  if (!admin::is_guild_id(guild)) return err(AdminError{AdminError::Kind::BadGuildId}.text());
  if (!admin::is_account_name(account)) {
    return err(AdminError{AdminError::Kind::BadAccountName}.text());
  }
  std::vector<std::string> words{"admin", "bot", "bind", std::string(text::trim(guild)),
                                 std::string(text::trim(account))};
  if (just_me) words.emplace_back("--person");
  words.emplace_back("--no-register");
  auto answer = admin::run_admin(server, words);
  if (!answer) return err(answer.error().text());
  return std::move(answer).value();
}

Status store_bind_outcome(App& app, const Result<std::string>& outcome, std::string_view guild,
                          std::string_view account, bool just_me) {
  app.discord.refused = !outcome.ok();
  if (!outcome) return err(outcome.error());
  log_line(app, "discord: " + *outcome);
  Config next = clone_config(app.config);
  next.discord.guild_id = std::string(text::trim(guild));
  next.discord.account = std::string(text::trim(account));
  next.discord.just_me = just_me;
  if (auto saved = commit_config(app, std::move(next)); !saved) return saved;
  app.discord.bound = admin::bound_word(*outcome);
  return {};
}

}  // namespace tessari::accounts
