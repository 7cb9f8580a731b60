// Admin runs of the server and their outcome rule.
#include "core/admin/admin_client.hpp"

#include <utility>

#include "core/admin/admin_checks.hpp"
#include "core/admin/admin_words.hpp"
#include "core/checks/shape_checks.hpp"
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

AdminResult<platform::Output> run_admin_output(const std::filesystem::path& program,
                                               const platform::EnvMap& env,
                                               const std::vector<std::string>& words) {
  return admin_outcome(platform::run_hidden(program, words, env));
}

AdminResult<platform::Output> run_admin_output_with_input(const std::filesystem::path& program,
                                                          const platform::EnvMap& env,
                                                          const std::vector<std::string>& words,
                                                          const SecretString& input) {
  return admin_outcome(platform::run_hidden_with_input(program, words, env, input));
}

AdminResult<std::string> run_admin(const std::filesystem::path& program,
                                   const platform::EnvMap& env,
                                   const std::vector<std::string>& words) {
  return admin_answer(platform::run_hidden(program, words, env));
}

AdminResult<std::string> run_admin_with_input(const std::filesystem::path& program,
                                              const platform::EnvMap& env,
                                              const std::vector<std::string>& words,
                                              const SecretString& input) {
  return admin_answer(platform::run_hidden_with_input(program, words, env, input));
}

AdminResult<std::string> link_discord_user_cli(const std::filesystem::path& program,
                                               const platform::EnvMap& env,
                                               std::string_view account, std::string_view user_id) {
  if (!is_account_name(account)) return err(AdminError{AdminError::Kind::BadAccountName});
  if (!checks::is_discord_id(user_id)) return err(AdminError{AdminError::Kind::BadDiscordId});
  return run_admin(program, env,
                   {"admin", "users", "link", std::string(text::trim(account)),
                    std::string(text::trim(user_id))});
}

AdminResult<std::string> unlink_discord_user_cli(const std::filesystem::path& program,
                                                 const platform::EnvMap& env,
                                                 std::string_view account) {
  if (!is_account_name(account)) return err(AdminError{AdminError::Kind::BadAccountName});
  return run_admin(program, env, {"admin", "users", "unlink", std::string(text::trim(account))});
}

}  // namespace tessari::admin
