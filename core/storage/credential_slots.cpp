// Operations on the bucket keys' credential slots.
#include "core/storage/credential_slots.hpp"

#include <array>
#include <utility>

#include "core/server/server_env.hpp"

namespace tessari {

void clear_next_keys(credentials::CredentialStore& store) {
  (void)store.remove(credentials::s3_access_next);
  (void)store.remove(credentials::s3_secret_next);
}

void remove_kept_keys(credentials::CredentialStore& store) {
  (void)store.remove(credentials::s3_access_kept);
  (void)store.remove(credentials::s3_secret_kept);
}

Result<SecretString> read_stored_key(credentials::CredentialStore& store, std::string_view entry) {
  auto value = credential_env_value(store, entry);
  if (!value) return err(value.error().text());
  return std::move(value).value();
}

KeysPutBack take_current_keys(credentials::CredentialStore& store,
                              const std::optional<SecretString>& access,
                              const std::optional<SecretString>& secret) {
  // Each entry's call is reduced to its ok(), so one failed write or delete shows up as false in
  // KeysPutBack and does not stop the other entry.
  const auto put = [&store](std::string_view entry, const std::optional<SecretString>& value) {
    return value ? store.set(entry, *value).ok() : store.remove(entry).ok();
  };
  KeysPutBack done;
  done.access = put(credentials::s3_access, access);
  done.secret = put(credentials::s3_secret, secret);
  return done;
}

Result<bool> reuse_kept_keys(credentials::CredentialStore& store, const Config& config,
                             Provider picked) {
  // Answers false, not an error, when nothing is kept, the kept provider differs from the picked
  // one, the picked card is local, or the picked provider is already the live one.
  if (!config.kept || config.kept->provider != picked || picked == Provider::local ||
      picked == config.storage.provider) {
    return false;
  }
  constexpr std::array<std::pair<std::string_view, std::string_view>, 2> pairs = {{
      {credentials::s3_access_kept, credentials::s3_access_next},
      {credentials::s3_secret_kept, credentials::s3_secret_next},
  }};
  bool copied = false;
  for (const auto& [from, to] : pairs) {
    // A next entry that already holds a value is left alone; if its length cannot be read, the
    // copy goes ahead.
    if (auto len = store.len(to); len.ok() && *len > 0) continue;
    auto kept = store.get(from);
    // A read or write failure ends the loop, but an access key copied before it stays in its next
    // entry.
    if (!kept) return err(kept.error().text());
    const std::optional<SecretString> value = std::move(kept).value();
    // A missing or empty kept entry skips only its own slot.
    if (!value || value->empty()) continue;
    if (auto written = store.set(to, *value); !written) return err(written.error().text());
    copied = true;
  }
  return copied;
}

}  // namespace tessari
