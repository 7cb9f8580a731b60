// Entry names, the item of an entry, and the limits of entries and values.
#include "core/credentials/credential_entry.hpp"

#include <algorithm>

#include "core/text/unicode.hpp"

namespace tessari::credentials {

Result<void, CredentialError> check_entry_name(std::string_view name) {
  if (std::find(entry_names.begin(), entry_names.end(), name) != entry_names.end()) return {};
  return err(not_ours(std::string(name)));
}

Result<CredentialEntry, CredentialError> credential_entry(std::string_view name) {
  if (auto checked = check_entry_name(name); !checked) return err(std::move(checked).error());
  CredentialEntry entry{std::string(service_name), std::string(name),
                        std::string(name) + "." + std::string(service_name)};
  if (auto limits = check_entry_limits(entry); !limits) return err(refused(limits.error().text()));
  return entry;
}

Result<void, KeyringError> check_entry_limits(const CredentialEntry& entry) {
  if (entry.user_name.size() > max_user_name_bytes) {
    return err(keyring_too_long("user name", max_user_name_bytes));
  }
  if (entry.target_name.empty()) return err(keyring_invalid("target name", "it is empty"));
  if (entry.target_name.size() > max_target_name_bytes) {
    return err(keyring_too_long("target name", max_target_name_bytes));
  }
  return {};
}

Result<void, KeyringError> check_value(const SecretString& value) {
  if (!text::is_valid_utf8(value.expose())) {
    return err(keyring_invalid("password", "it is not UTF-8"));
  }
  if (text::count_utf16_units(value.expose()) * 2 > max_value_bytes) {
    return err(keyring_too_long(std::string(value_attribute), max_value_bytes));
  }
  return {};
}

}  // namespace tessari::credentials
