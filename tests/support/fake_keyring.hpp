// An in-memory keyring for tests of the credential cache: it counts its calls, remembers the
// entries it was given, and fails every call with an injected error while one is set, the calls
// of one entry while an error is set for it, or the calls that `fail_when` picks.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/credentials/keyring_access.hpp"

namespace tessari::credentials {

class FakeKeyring final : public KeyringAccess {
 public:
  Result<SecretString, KeyringError> read(const CredentialEntry& entry) override {
    ++reads;
    last_entry = entry;
    if (failure) return err(*failure);
    if (auto picked = fail_when ? fail_when("read", entry.target_name) : std::nullopt) {
      return err(*picked);
    }
    if (auto f = entry_failures.find(entry.target_name); f != entry_failures.end()) {
      return err(f->second);
    }
    auto found = items.find(entry.target_name);
    if (found == items.end()) return err(keyring_no_entry());
    return SecretString(found->second);
  }
  Result<void, KeyringError> write(const CredentialEntry& entry,
                                   const SecretString& value) override {
    ++writes;
    last_entry = entry;
    if (failure) return err(*failure);
    if (auto picked = fail_when ? fail_when("write", entry.target_name) : std::nullopt) {
      return err(*picked);
    }
    if (auto f = entry_failures.find(entry.target_name); f != entry_failures.end()) {
      return err(f->second);
    }
    items[entry.target_name] = std::string(value.expose());
    return {};
  }
  Result<void, KeyringError> remove(const CredentialEntry& entry) override {
    ++removes;
    last_entry = entry;
    if (failure) return err(*failure);
    if (auto picked = fail_when ? fail_when("remove", entry.target_name) : std::nullopt) {
      return err(*picked);
    }
    if (auto f = entry_failures.find(entry.target_name); f != entry_failures.end()) {
      return err(f->second);
    }
    if (items.erase(entry.target_name) == 0) return err(keyring_no_entry());
    return {};
  }
  std::string describe() const override { return "FakeKeyring"; }

  int calls() const { return reads + writes + removes; }

  std::map<std::string, std::string> items;  // by target name
  std::optional<KeyringError> failure;
  std::map<std::string, KeyringError> entry_failures;  // by target name ("s3-secret.Tessari")
  // Asked before each call ("read", "write" or "remove", and the target name); an error fails it.
  std::function<std::optional<KeyringError>(std::string_view operation, const std::string& target)>
      fail_when;
  std::optional<CredentialEntry> last_entry;
  int reads = 0;
  int writes = 0;
  int removes = 0;
};

}  // namespace tessari::credentials
