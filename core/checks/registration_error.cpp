// The sentences of RegistrationError.
#include "core/checks/registration_error.hpp"

namespace tessari::checks {

std::string RegistrationError::text() const {
  switch (kind) {
    case Kind::BadChoice:
      return "that is not a choice of who may register";
    case Kind::BadRoleId:
      return "that is not a Discord role id: 17 to 20 digits, nothing else";
  }
  // Reached only for a kind value outside both enumerators, which then reads as BadChoice, the
  // default kind.
  return "that is not a choice of who may register";
}

}  // namespace tessari::checks
