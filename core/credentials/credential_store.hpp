// CredentialStore: the only way to the application's secrets (the Pass token and the bucket
// keys), by the seven entry names. CredentialCache is its implementation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/credentials/credential_error.hpp"
#include "core/result.hpp"
#include "core/text/secret.hpp"

namespace tessari::credentials {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored value, or none when nothing is stored. The caller owns it.
  virtual Result<std::optional<SecretString>, CredentialError> get(std::string_view name) = 0;
  // Stores the value, replacing an earlier one.
  virtual Result<void, CredentialError> set(std::string_view name, const SecretString& value) = 0;
  // Removes the entry; an entry that does not exist counts as removed.
  virtual Result<void, CredentialError> remove(std::string_view name) = 0;
  // The number of Unicode characters of the stored value; 0 when nothing is stored.
  virtual Result<std::size_t, CredentialError> len(std::string_view name) = 0;

  // A short description for debugging; it never holds a value.
  virtual std::string describe() const = 0;
};

}  // namespace tessari::credentials
