// The stand-in server's upload tokens: those the control file lists plus those minted here,
// less those revoked here. What the admin lines change is kept in
// `<folder>/tessari-server.tokens.json`; a minted token itself is printed once and kept nowhere.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "tools/standins/support/control.hpp"
#include "tools/standins/support/standin.hpp"

namespace tessari::standin {

// Runs the token admin lines ("tokens list <account>", "tokens mint <account> --scopes
// autofetch", "tokens mint <account> --sxcu", "tokens revoke <account> <id>") with their
// sections of `admin`; records the run. Nothing when `args` is none of them.
std::optional<int> token_admin(Standin& s, const Control& admin, std::span<const std::string> args);

}  // namespace tessari::standin
