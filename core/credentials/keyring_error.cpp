// Texts of the keyring layer's failures.
#include "core/credentials/keyring_error.hpp"

#include <utility>

namespace tessari::credentials {

std::string KeyringError::text() const {
  switch (kind) {
    case Kind::NoEntry:
      return "No matching entry found in secure storage";
    case Kind::NoStorageAccess:
      return "Couldn't access platform secure storage: " + detail;
    case Kind::PlatformFailure:
      return "Platform secure storage failure: " + detail;
    case Kind::BadEncoding:
      return "Data is not UTF-8 encoded";
    case Kind::TooLong:
      return "Attribute '" + attribute + "' is longer than platform limit of " +
             std::to_string(limit) + " chars";
    case Kind::Invalid:
      return "Attribute " + attribute + " is invalid: " + detail;
  }
  return "Platform secure storage failure: " + detail;
}

KeyringError keyring_no_entry() {
  return {KeyringError::Kind::NoEntry, {}, {}, 0};
}
KeyringError keyring_no_access(std::string detail) {
  return {KeyringError::Kind::NoStorageAccess, std::move(detail), {}, 0};
}
KeyringError keyring_failure(std::string detail) {
  return {KeyringError::Kind::PlatformFailure, std::move(detail), {}, 0};
}
KeyringError keyring_bad_encoding() {
  return {KeyringError::Kind::BadEncoding, {}, {}, 0};
}
KeyringError keyring_too_long(std::string attribute, std::size_t limit) {
  return {KeyringError::Kind::TooLong, {}, std::move(attribute), limit};
}
KeyringError keyring_invalid(std::string attribute, std::string reason) {
  return {KeyringError::Kind::Invalid, std::move(reason), std::move(attribute), 0};
}

}  // namespace tessari::credentials
