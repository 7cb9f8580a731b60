// KeyringStore: the keyring items of the credential entries in the desktop's Secret Service
// (libsecret). Every call gives up after a time limit instead of waiting on a prompt forever.
#pragma once

#include <chrono>
#include <string>

#include "core/credentials/keyring_access.hpp"

namespace tessari::credentials {

// How long one keyring call may take, unlock prompt included.
inline constexpr std::chrono::milliseconds keyring_time_limit{5000};

class KeyringStore final : public KeyringAccess {
 public:
  explicit KeyringStore(std::chrono::milliseconds time_limit = keyring_time_limit);

  Result<SecretString, KeyringError> read(const CredentialEntry& entry) override;
  Result<void, KeyringError> write(const CredentialEntry& entry,
                                   const SecretString& value) override;
  Result<void, KeyringError> remove(const CredentialEntry& entry) override;
  std::string describe() const override { return "KeyringStore"; }

 private:
  std::chrono::milliseconds time_limit_;
};

}  // namespace tessari::credentials
