// AdminError: the error of the server's admin client and of the input checks that guard
// it, with the fixed sentences the page shows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tessari::checks {

struct AdminError {
  enum class Kind : std::uint8_t {
    Io,  // starting the admin program failed; `message` holds the I/O error's text
    BadGuildId,
    BadAccountName,
    BadTokenId,
    BadPassName,
    BadPassToken,
    BadDiscordId,
    Failed,  // the command failed; `message` and `code` are its own
  };

  Kind kind = Kind::Failed;
  std::string message{};
  std::int32_t code = 0;

  static AdminError io(std::string error_text) { return {Kind::Io, std::move(error_text), 0}; }
  static AdminError failed(std::string message, std::int32_t code) {
    return {Kind::Failed, std::move(message), code};
  }

  // The sentence shown for this error.
  std::string text() const;

  bool operator==(const AdminError&) const = default;
};

}  // namespace tessari::checks
