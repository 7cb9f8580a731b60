// Masking of secrets in log text: Pass tokens and JSON Web Token-like runs become
// "(redacted)" before a line reaches the log.
#pragma once

#include <string>
#include <string_view>

namespace tessari::logs {

// The text with every Pass-token run (the prefix and at least 12 characters of
// A-Z a-z 0-9 . _ -) and every "eyJ" run (at least 20 such characters) replaced by
// "(redacted)". Everything else is copied unchanged.
std::string mask_secrets(std::string_view text);

}  // namespace tessari::logs
