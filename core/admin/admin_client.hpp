// The client of the server's admin command line: runs tessari-server.exe hidden with admin
// words and turns the outcome into an answer line, the whole output, or an AdminError.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/checks/admin_error.hpp"
#include "core/platform/env.hpp"
#include "core/platform/hidden_run.hpp"
#include "core/result.hpp"
#include "core/text/secret.hpp"

namespace tessari::admin {

using checks::AdminError;

template <class T>
using AdminResult = Result<T, AdminError>;

// The first two steps of the outcome rule: a run that could not start or be waited for is Io;
// an exit code other than 0 is Failed with the first non-empty trimmed stderr line and the
// code. Otherwise the whole output.
AdminResult<platform::Output> admin_outcome(Result<platform::Output> run);

// The whole rule: the first non-empty trimmed line of standard output (empty when none).
AdminResult<std::string> admin_answer(Result<platform::Output> run);

// One hidden run of `program` with `words`, the environment `env` and no standard input,
// judged by admin_outcome. The caller holds no lock and drops `env` afterwards.
AdminResult<platform::Output> run_admin_output(const std::filesystem::path& program,
                                               const platform::EnvMap& env,
                                               const std::vector<std::string>& words);
// The same with `input` written whole to standard input (no line end added), then closed.
AdminResult<platform::Output> run_admin_output_with_input(const std::filesystem::path& program,
                                                          const platform::EnvMap& env,
                                                          const std::vector<std::string>& words,
                                                          const SecretString& input);

// A run judged by admin_answer.
AdminResult<std::string> run_admin(const std::filesystem::path& program,
                                   const platform::EnvMap& env,
                                   const std::vector<std::string>& words);
AdminResult<std::string> run_admin_with_input(const std::filesystem::path& program,
                                              const platform::EnvMap& env,
                                              const std::vector<std::string>& words,
                                              const SecretString& input);

// "admin users link <account> <user id>" with both values trimmed; refuses a bad account name,
// then a bad Discord user id, before anything runs.
AdminResult<std::string> link_discord_user_cli(const std::filesystem::path& program,
                                               const platform::EnvMap& env,
                                               std::string_view account, std::string_view user_id);
// "admin users unlink <account>"; refuses a bad account name before anything runs.
AdminResult<std::string> unlink_discord_user_cli(const std::filesystem::path& program,
                                                 const platform::EnvMap& env,
                                                 std::string_view account);

}  // namespace tessari::admin
