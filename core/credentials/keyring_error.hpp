// KeyringError: a failure of the keyring layer under the credential store, with the
// sentence that CredentialError::Refused carries for it.
#pragma once

#include <cstddef>
#include <string>

namespace tessari::credentials {

struct KeyringError {
  enum class Kind {
    NoEntry,          // nothing is stored under the entry
    NoStorageAccess,  // the secret service cannot be reached, or its keyring stays locked
    PlatformFailure,  // any other failure of the secret service
    BadEncoding,      // a stored value is not UTF-8
    TooLong,          // a value or an attribute is over its limit
    Invalid,          // a value or an attribute is not acceptable
  };
  Kind kind = Kind::PlatformFailure;
  std::string detail;     // the service's message, or the reason an attribute is invalid
  std::string attribute;  // TooLong and Invalid
  std::size_t limit = 0;  // TooLong

  std::string text() const;
};

KeyringError keyring_no_entry();
KeyringError keyring_no_access(std::string detail);
KeyringError keyring_failure(std::string detail);
KeyringError keyring_bad_encoding();
KeyringError keyring_too_long(std::string attribute, std::size_t limit);
KeyringError keyring_invalid(std::string attribute, std::string reason);

}  // namespace tessari::credentials
