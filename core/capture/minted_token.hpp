// The two admin runs that mint an upload token and print it (the Auto URL and the ShareX file):
// their output is read as a secret and judged by the outcome rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/server/admin_command.hpp"
#include "core/text/secret.hpp"

namespace tessari::capture {

// Runs the server with `words`: a run that cannot start is its system error; an exit code other
// than 0 is the first non-empty line of standard error or "the command failed (exit {code})";
// standard output past `limit` bytes is `refusal`. Otherwise the whole standard output.
Result<SecretString> mint_output(const AdminCommand& server, const std::vector<std::string>& words,
                                 std::size_t limit, std::string_view refusal);

}  // namespace tessari::capture
