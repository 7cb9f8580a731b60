// Mint runs over the secret hidden run.
#include "core/capture/minted_token.hpp"

#include <utility>

#include "core/checks/admin_error.hpp"
#include "core/platform/secret_run.hpp"
#include "core/server/admin_words.hpp"

namespace tessari::capture {

Minted mint_token(const AdminCommand& server, std::string_view account,
                  const std::vector<std::string>& words, std::size_t limit,
                  bool (*accept)(std::string_view), MintRefusal refused) {
  Minted minted;
  minted.before = list_before_mint(server, account);
  auto run =
      platform::run_hidden_secret(server.program, words, server.env, limit, server.runs.get());
  if (!run) {
    minted.answer = err(checks::AdminError::io(std::move(run).error()).text());
  } else if (!run->over_limit && run->code != 0) {
    minted.answer = err(
        checks::AdminError::failed(std::string(admin::first_line(run->stderr)), run->code).text());
  } else if (run->over_limit || !accept(run->stdout.expose())) {
    // The refused output is wiped when `run` goes; the server may have kept its token.
    const TakeBack& taken =
        minted.taken_back.emplace(take_back(server, minted.before, /*surely_minted=*/false));
    minted.answer = err(token_may_be_left(taken) ? std::string(refused.head) + "; " +
                                                       token_left_text(minted.before.account)
                                                 : std::string(refused.refusal));
  } else {
    minted.answer = std::move(run->stdout);
  }
  return minted;
}

}  // namespace tessari::capture
