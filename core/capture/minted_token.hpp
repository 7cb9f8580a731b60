// The two admin runs that mint an upload token and print it (the Auto URL and the ShareX file):
// their output is read as a secret and judged by the outcome rule, and a token minted for an
// output that is refused is taken back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/capture/unused_token.hpp"
#include "core/result.hpp"
#include "core/server/admin_command.hpp"
#include "core/text/secret.hpp"

namespace tessari::capture {

// A mint's outcome.
struct Minted {
  // The accepted standard output, or the sentence for the page.
  Result<SecretString> answer = err(std::string());
  // The account's tokens before the mint: what a later take-back compares with.
  TokensBefore before;
  // The output was refused: what became of the token it may carry.
  std::optional<TakeBack> taken_back;

  // Refused before anything was minted.
  static Minted refused(std::string sentence) {
    Minted minted;
    minted.answer = err(std::move(sentence));
    return minted;
  }
};

// What the owner reads of a refused output: `refusal` when no token is left, else `head`
// followed by where to revoke the token that may be.
struct MintRefusal {
  std::string_view refusal;
  std::string_view head;
};

// Lists the tokens of `account`, then runs the server with `words`: a run that cannot start is
// its system error; an exit code other than 0 is the first non-empty line of standard error or
// "the command failed (exit {code})". Standard output past `limit` bytes, or one `accept`
// refuses, is refused (`refused`) and its token is taken back. Otherwise the whole standard
// output.
Minted mint_token(const AdminCommand& server, std::string_view account,
                  const std::vector<std::string>& words, std::size_t limit,
                  bool (*accept)(std::string_view), MintRefusal refused);

}  // namespace tessari::capture
