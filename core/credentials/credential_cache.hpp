// CredentialCache: the credential store over a keyring, remembering the character count of
// each entry's value so that presence checks do not read the secret again.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/credentials/credential_store.hpp"
#include "core/credentials/keyring_access.hpp"

namespace tessari::credentials {

class CredentialCache final : public CredentialStore {
 public:
  explicit CredentialCache(std::unique_ptr<KeyringAccess> inner);

  Result<std::optional<SecretString>, CredentialError> get(std::string_view name) override;
  Result<void, CredentialError> set(std::string_view name, const SecretString& value) override;
  Result<void, CredentialError> remove(std::string_view name) override;
  Result<std::size_t, CredentialError> len(std::string_view name) override;
  std::string describe() const override;

 private:
  void remember(std::string_view name, std::size_t count);

  std::unique_ptr<KeyringAccess> inner_;
  // Guards only lengths_; never held while the keyring is asked.
  mutable std::mutex lengths_mutex_;
  std::map<std::string, std::size_t, std::less<>> lengths_;
};

// A CredentialCache over the desktop's Secret Service, with nothing remembered yet.
std::unique_ptr<CredentialCache> new_credential_cache();

}  // namespace tessari::credentials
