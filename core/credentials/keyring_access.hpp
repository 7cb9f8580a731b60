// KeyringAccess: reading, writing and removing the keyring item of one entry. KeyringStore is
// the Secret Service implementation; tests put an in-memory one under the credential cache.
#pragma once

#include <string>

#include "core/credentials/credential_entry.hpp"
#include "core/credentials/keyring_error.hpp"
#include "core/result.hpp"
#include "core/text/secret.hpp"

namespace tessari::credentials {

class KeyringAccess {
 public:
  virtual ~KeyringAccess() = default;

  // The stored value; NoEntry when nothing is stored.
  virtual Result<SecretString, KeyringError> read(const CredentialEntry& entry) = 0;
  // Stores the value, replacing an earlier one.
  virtual Result<void, KeyringError> write(const CredentialEntry& entry,
                                           const SecretString& value) = 0;
  // Removes the item; NoEntry when nothing was stored.
  virtual Result<void, KeyringError> remove(const CredentialEntry& entry) = 0;

  // A short description for debugging; it never holds a value.
  virtual std::string describe() const = 0;
};

}  // namespace tessari::credentials
