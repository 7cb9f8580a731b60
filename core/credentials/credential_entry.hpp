// The seven credential entry names of service "Tessari", the keyring item each one maps to,
// and the limits an entry and a value are held against before the keyring is asked.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/credentials/credential_error.hpp"
#include "core/credentials/keyring_error.hpp"
#include "core/result.hpp"
#include "core/text/secret.hpp"

namespace tessari::credentials {

inline constexpr std::string_view service_name = "Tessari";

inline constexpr std::string_view pass_token = "pass-token";
inline constexpr std::string_view s3_access = "s3-access";
inline constexpr std::string_view s3_secret = "s3-secret";
inline constexpr std::string_view s3_access_next = "s3-access-next";
inline constexpr std::string_view s3_secret_next = "s3-secret-next";
inline constexpr std::string_view s3_access_kept = "s3-access-kept";
inline constexpr std::string_view s3_secret_kept = "s3-secret-kept";

inline constexpr std::array<std::string_view, 7> entry_names = {
    pass_token,     s3_access,      s3_secret,      s3_access_next,
    s3_secret_next, s3_access_kept, s3_secret_kept,
};

// Limits of the stored form: a user name of at most 513 bytes, a non-empty target name under
// 32768 bytes, and a value of at most 2560 bytes in UTF-16 (1280 UTF-16 units).
inline constexpr std::size_t max_user_name_bytes = 513;
inline constexpr std::size_t max_target_name_bytes = 32767;
inline constexpr std::size_t max_value_bytes = 2560;
inline constexpr std::string_view value_attribute = "password encoded as UTF-16";

// The keyring item of one entry: attributes service and user name, label the target name.
struct CredentialEntry {
  std::string service;      // "Tessari"
  std::string user_name;    // the entry name
  std::string target_name;  // the entry name, a dot and "Tessari"; the item's label
};

// Success when `name` is exactly one of the seven entry names (case and white space count).
Result<void, CredentialError> check_entry_name(std::string_view name);

// The item of entry `name`, checked with check_entry_name and check_entry_limits.
Result<CredentialEntry, CredentialError> credential_entry(std::string_view name);

// Refuses a user name or a target name outside the limits above.
Result<void, KeyringError> check_entry_limits(const CredentialEntry& entry);

// Refuses a value that is not UTF-8 or whose UTF-16 form is over max_value_bytes.
Result<void, KeyringError> check_value(const SecretString& value);

}  // namespace tessari::credentials
