// The Discord server binding ("admin bot bind"); the bot's two switches are page settings
// (core/ipc/page_settings.hpp) that reach the server through its environment.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/server/admin_command.hpp"
#include "core/state/app.hpp"

namespace tessari::accounts {

// The refusal of "Just me" for an account that carries no Discord user id.
inline constexpr std::string_view just_me_gate_text = "link your Discord user id first";

// App locked. With "Just me", refuses an account (trimmed) that is not among the linked
// accounts of the last listing.
Status just_me_gate(const App& app, std::string_view account, bool just_me);

// Refuses a bad server id, then a bad account name, before anything runs; then "admin bot bind
// <server id> <account> [--person] --no-register" with both values trimmed. The answer line, or
// the sentence for the page.
Result<std::string> bind_discord_job(const AdminCommand& server, std::string_view guild,
                                     std::string_view account, bool just_me);

// App locked. Stores the bind's outcome: refused follows the job; a success logs
// "discord: {answer}", saves the server id, account and "Just me" (trimmed) and only then keeps
// the bind's word. Answers the job's or the save's sentence.
Status store_bind_outcome(App& app, const Result<std::string>& outcome, std::string_view guild,
                          std::string_view account, bool just_me);

}  // namespace tessari::accounts
