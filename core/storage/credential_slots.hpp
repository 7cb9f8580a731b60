// The three credential slots of bucket keys (current, next, kept) and the small operations on
// them; each works on both entries of a pair, the access key first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/result.hpp"
#include "core/text/secret.hpp"

namespace tessari {

// Deletes the next pair; an error of either delete is ignored and the other is tried anyway.
void clear_next_keys(credentials::CredentialStore& store);
// Deletes the kept pair the same way.
void remove_kept_keys(credentials::CredentialStore& store);

// The entry's secret; a missing or empty entry gives "nothing is stored under Tessari/{entry}",
// a store failure its own sentence.
Result<SecretString> read_stored_key(credentials::CredentialStore& store, std::string_view entry);

// Which entries of a pair were put back.
struct KeysPutBack {
  bool access = false;
  bool secret = false;
  bool both() const { return access && secret; }
};

// Puts the current pair back as remembered: each value written again, or its entry deleted when
// none was remembered; an error does not stop the other entry.
KeysPutBack take_current_keys(credentials::CredentialStore& store,
                              const std::optional<SecretString>& access,
                              const std::optional<SecretString>& secret);

// Copies the kept keys into the empty next entries when the picked card is of the kept bucket's
// provider (a bucket provider that is not the live one); answers whether a key was copied.
Result<bool> reuse_kept_keys(credentials::CredentialStore& store, const Config& config,
                             Provider picked);

}  // namespace tessari
