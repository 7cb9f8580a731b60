// The sentences of AdminError.
#include "core/checks/admin_error.hpp"

#include "core/build_settings.hpp"

namespace tessari::checks {

std::string AdminError::text() const {
  // Io, and Failed with a message, pass the stored text through. Every other kind ignores message
  // and code and returns a fixed sentence.
  switch (kind) {
    case Kind::Io:
      return message;
    case Kind::BadGuildId:
      return "that is not a Discord server id: 15 to 25 digits, nothing else";
    case Kind::BadAccountName:
      return "that is not an account name: 3 to 32 letters, digits or underscore";
    case Kind::BadTokenId:
      return "that is not a token id";
    case Kind::BadPassName:
      return "that is not a Pass name: 3 to 24 lowercase letters, digits and dashes, exactly as "
             "the portal shows it";
    case Kind::BadPassToken:
      // The prefix comes from the build settings, the same constant is_pass_token checks against.
      return "that is not a Pass token: it begins " + std::string(build::pass_token_prefix) +
             " and the portal shows it whole";
    case Kind::BadDiscordId:
      return "that is not a Discord user id: 17 to 20 digits, nothing else";
    case Kind::Failed:
      if (!message.empty()) return message;
      // Example: Failed with an empty message and code 2 gives "the command failed (exit 2)".
      return "the command failed (exit " + std::to_string(code) + ")";
  }
  // Reached only for a kind value outside the enumerators.
  return message;
}

}  // namespace tessari::checks
