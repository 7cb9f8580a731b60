// An in-memory keyring for tests of the credential cache: it counts its calls, remembers the
// entries it was given, and fails every call with an injected error while one is set.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/credentials/keyring_access.hpp"

namespace tessari::credentials {

class FakeKeyring final : public KeyringAccess {
 public:
  Result<SecretString, KeyringError> read(const CredentialEntry& entry) override {
    ++reads;
    last_entry = entry;
    if (failure) return err(*failure);
    auto found = items.find(entry.target_name);
    if (found == items.end()) return err(keyring_no_entry());
    return SecretString(found->second);
  }
  Result<void, KeyringError> write(const CredentialEntry& entry,
                                   const SecretString& value) override {
    ++writes;
    last_entry = entry;
    if (failure) return err(*failure);
    items[entry.target_name] = std::string(value.expose());
    return {};
  }
  Result<void, KeyringError> remove(const CredentialEntry& entry) override {
    ++removes;
    last_entry = entry;
    if (failure) return err(*failure);
    if (items.erase(entry.target_name) == 0) return err(keyring_no_entry());
    return {};
  }
  std::string describe() const override { return "FakeKeyring"; }

  int calls() const { return reads + writes + removes; }

  std::map<std::string, std::string> items;  // by target name
  std::optional<KeyringError> failure;
  std::optional<CredentialEntry> last_entry;
  int reads = 0;
  int writes = 0;
  int removes = 0;
};

}  // namespace tessari::credentials
