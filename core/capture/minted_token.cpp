// Mint runs over the secret hidden run.
#include "core/capture/minted_token.hpp"

#include <utility>

#include "core/checks/admin_error.hpp"
#include "core/platform/secret_run.hpp"
#include "core/server/admin_words.hpp"

namespace tessari::capture {

Result<SecretString> mint_output(const AdminCommand& server, const std::vector<std::string>& words,
                                 std::size_t limit, std::string_view refusal) {
  auto run =
      platform::run_hidden_secret(server.program, words, server.env, limit, server.runs.get());
  if (!run) return err(checks::AdminError::io(std::move(run).error()).text());
  if (run->over_limit) return err(std::string(refusal));
  if (run->code != 0) {
    return err(
        checks::AdminError::failed(std::string(admin::first_line(run->stderr)), run->code).text());
  }
  return std::move(run->stdout);
}

}  // namespace tessari::capture
