// RegistrationError: the refusal of a choice of who may register or of a Discord role id,
// with the fixed sentences the page shows.
#pragma once

#include <cstdint>
#include <string>

namespace tessari::checks {

struct RegistrationError {
  enum class Kind : std::uint8_t { BadChoice, BadRoleId };

  Kind kind = Kind::BadChoice;

  // The sentence shown for this error.
  std::string text() const;

  bool operator==(const RegistrationError&) const = default;
};

}  // namespace tessari::checks
