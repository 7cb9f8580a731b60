// The credential cache: entry checks, value limits and remembered lengths over a keyring.
#include "core/credentials/credential_cache.hpp"

#include <utility>

#include "core/credentials/credential_entry.hpp"
#include "core/credentials/keyring_store.hpp"
#include "core/text/unicode.hpp"

namespace tessari::credentials {

CredentialCache::CredentialCache(std::unique_ptr<KeyringAccess> inner) : inner_(std::move(inner)) {}

Result<std::optional<SecretString>, CredentialError> CredentialCache::get(std::string_view name) {
  auto entry = credential_entry(name);
  if (!entry) return err(std::move(entry).error());
  auto read = inner_->read(*entry);
  if (!read) {
    if (read.error().kind != KeyringError::Kind::NoEntry) return err(refused(read.error().text()));
    remember(name, 0);
    return std::optional<SecretString>();
  }
  remember(name, text::count_code_points(read->expose()));
  return std::optional<SecretString>(std::move(read).value());
}

Result<void, CredentialError> CredentialCache::set(std::string_view name,
                                                   const SecretString& value) {
  auto entry = credential_entry(name);
  if (!entry) return err(std::move(entry).error());
  if (auto checked = check_value(value); !checked) return err(refused(checked.error().text()));
  if (auto written = inner_->write(*entry, value); !written) {
    return err(refused(written.error().text()));
  }
  remember(name, text::count_code_points(value.expose()));
  return {};
}

Result<void, CredentialError> CredentialCache::remove(std::string_view name) {
  auto entry = credential_entry(name);
  if (!entry) return err(std::move(entry).error());
  if (auto removed = inner_->remove(*entry);
      !removed && removed.error().kind != KeyringError::Kind::NoEntry) {
    return err(refused(removed.error().text()));
  }
  remember(name, 0);
  return {};
}

Result<std::size_t, CredentialError> CredentialCache::len(std::string_view name) {
  auto entry = credential_entry(name);
  if (!entry) return err(std::move(entry).error());
  {
    std::lock_guard lock(lengths_mutex_);
    if (auto found = lengths_.find(name); found != lengths_.end()) return found->second;
  }
  // Nothing stored and a refused read both count 0; the value is zeroed when `read` goes.
  std::size_t count = 0;
  if (auto read = inner_->read(*entry)) count = text::count_code_points(read->expose());
  remember(name, count);
  return count;
}

std::string CredentialCache::describe() const {
  std::string out = "CredentialCache { inner: " + inner_->describe() + ", lengths: {";
  std::lock_guard lock(lengths_mutex_);
  const char* separator = "";
  for (const auto& [name, count] : lengths_) {
    out += separator + name + ": " + std::to_string(count);
    separator = ", ";
  }
  return out + "} }";
}

void CredentialCache::remember(std::string_view name, std::size_t count) {
  std::lock_guard lock(lengths_mutex_);
  lengths_.insert_or_assign(std::string(name), count);
}

std::unique_ptr<CredentialCache> new_credential_cache() {
  return std::make_unique<CredentialCache>(std::make_unique<KeyringStore>());
}

}  // namespace tessari::credentials
