// The account, Discord and Pass-token commands.
#include "core/ipc/account_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/accounts/account_book.hpp"
#include "core/accounts/account_jobs.hpp"
#include "core/accounts/discord_binding.hpp"
#include "core/accounts/pass_token.hpp"
#include "core/accounts/registration.hpp"
#include "core/ipc/page_settings.hpp"
#include "core/server/account_listing.hpp"
#include "core/state/app_ops.hpp"
#include "core/text/secret.hpp"

namespace tessari::ipc {

void list_accounts_command(CommandContext& context, const NoArgs&, Reply& reply) {
  auto server = admin_command(context.shared);
  if (!server) return reply.error(server.error());
  auto listing = admin::admin_listing(*server);
  if (!listing) return reply.error(listing.error().text());
  act_then_answer_state(context, reply, [&](App& app) { accounts::sync_accounts(app, *listing); });
}

void add_account_command(CommandContext& context, const AddAccountArgs& args, Reply& reply) {
  // The record's copy is wiped with the record; this one with the job.
  SecretString password(args.password);
  auto server = admin_command(context.shared);
  if (!server) return reply.error(server.error());
  auto made = accounts::make_account_job(*server, args.name, std::move(password));
  if (!made) return reply.error(made.error());
  act_then_answer_state(context, reply, [&](App& app) { accounts::store_new_account(app, *made); });
}

void save_registration_command(CommandContext& context, const RegistrationArgs& args,
                               Reply& reply) {
  act_then_answer_state(context, reply, [&](App& app) {
    return accounts::save_registration(app, args.mode, args.role);
  });
}

namespace {

void change_discord_link(CommandContext& context, std::optional<std::string_view> user_id,
                         Reply& reply) {
  const auto outcome = accounts::discord_link_job(admin_command(context.shared), user_id);
  act_then_answer_state(context, reply,
                        [&](App& app) { return accounts::store_link_outcome(app, outcome); });
}

}  // namespace

void link_discord_user_command(CommandContext& context, const IdArgs& args, Reply& reply) {
  change_discord_link(context, args.id, reply);
}

void unlink_discord_user_command(CommandContext& context, const NoArgs&, Reply& reply) {
  change_discord_link(context, std::nullopt, reply);
}

void bind_discord_command(CommandContext& context, const BindDiscordArgs& args, Reply& reply) {
  const std::string& guild = args.guild;
  const std::string& account = args.account;
  const bool just_me = args.just_me;
  {
    auto app = context.shared.lock();
    if (Status gate = accounts::just_me_gate(*app, account, just_me); !gate) {
      return reply.error(gate.error());
    }
  }
  auto server = admin_command(context.shared);
  if (!server) return reply.error(server.error());
  const auto outcome = accounts::bind_discord_job(*server, guild, account, just_me);
  act_then_answer_state(context, reply, [&](App& app) {
    return accounts::store_bind_outcome(app, outcome, guild, account, just_me);
  });
}

void save_discord_switches_command(CommandContext& context, const CommandArgs& args, Reply& reply) {
  act_then_answer_state(context, reply, [&](App& app) {
    return save_page_settings(app, context.gui, PagePart::discord, args);
  });
}

void save_token_command(CommandContext& context, const PassTokenArgs& args, Reply& reply) {
  act_then_answer_state(context, reply, [&](App& app) {
    return accounts::save_pass_token(app, args.token.expose());
  });
}

}  // namespace tessari::ipc
