// Admin runs of the server and their outcome rule.
#include "core/server/admin_client.hpp"

#include <utility>

#include "core/checks/shape_checks.hpp"
#include "core/server/admin_checks.hpp"
#include "core/server/admin_words.hpp"
#include "core/text/unicode.hpp"

namespace tessari::admin {

AdminResult<platform::Output> admin_outcome(Result<platform::Output> run) {
  if (!run) return err(AdminError::io(std::move(run).error()));
  if (run->code != 0) {
    return err(AdminError::failed(std::string(first_line(run->stderr)), run->code));
  }
  return std::move(run).value();
}

AdminResult<std::string> admin_answer(Result<platform::Output> run) {
  auto output = admin_outcome(std::move(run));
  if (!output) return err(std::move(output).error());
  return std::string(first_line(output->stdout));
}

AdminResult<platform::Output> run_admin_output(const AdminCommand& server,
                                               const std::vector<std::string>& words,
                                               const SecretString* input) {
  if (input != nullptr) {
    return admin_outcome(platform::run_hidden_with_input(server.program, words, server.env, *input,
                                                         server.runs.get()));
  }
  return admin_outcome(platform::run_hidden(server.program, words, server.env, server.runs.get()));
}

AdminResult<std::string> run_admin(const AdminCommand& server,
                                   const std::vector<std::string>& words,
                                   const SecretString* input) {
  auto output = run_admin_output(server, words, input);
  if (!output) return err(std::move(output).error());
  return std::string(first_line(output->stdout));
}

AdminResult<std::string> link_discord_user_cli(const AdminCommand& server, std::string_view account,
                                               std::string_view user_id) {
  if (!is_account_name(account)) return err(AdminError{AdminError::Kind::BadAccountName});
  if (!checks::is_discord_id(user_id)) return err(AdminError{AdminError::Kind::BadDiscordId});
  return run_admin(server, {"admin", "users", "link", std::string(text::trim(account)),
                            std::string(text::trim(user_id))});
}

AdminResult<std::string> unlink_discord_user_cli(const AdminCommand& server,
                                                 std::string_view account) {
  if (!is_account_name(account)) return err(AdminError{AdminError::Kind::BadAccountName});
  return run_admin(server, {"admin", "users", "unlink", std::string(text::trim(account))});
}

}  // namespace tessari::admin
