// The two provider conversations of a bucket set-up: from one pasted Cloudflare API token, or one
// pasted Backblaze application key, a private bucket and a key for that bucket alone; then the
// pasted credential is deleted where the provider allows it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/state/storage_state.hpp"
#include "core/storage/provider_requests.hpp"
#include "core/text/secret.hpp"

namespace tessari {

// What became of the pasted token or key.
struct DeleteOutcome {
  enum class Kind { deleted, refused, unanswered };
  Kind kind = Kind::deleted;
  std::string text;
};

struct MadeBucket {
  Provider provider = Provider::r2;
  std::string endpoint;
  std::string bucket;
  SecretString access_key;
  SecretString secret_key;
  DeleteOutcome pasted_delete;
};

// How a conversation reports: its steps (making the bucket, then making a key) and its lines.
class SetupProgress {
 public:
  virtual ~SetupProgress() = default;
  virtual void phase(SetupStep step) = 0;
  virtual void log(const std::string& line) = 0;
};

// The SHA-256 of the text's bytes as 64 lowercase hex digits.
std::string sha256_hex(std::string_view text);

// The "name" of each account that has a string there, in order.
std::vector<std::string> account_names(const json::Value& accounts);

// The first group named "Workers R2 Storage Bucket Item Write" whose scopes are not an array or
// hold an R2 bucket scope; null when none.
const json::Value* r2_permission_id(const json::Value& groups);

// The Cloudflare R2 conversation.
Result<MadeBucket, SetupError> setup_r2(const SetupClient& client, const ProviderHosts& hosts,
                                        const SecretString& token, std::string_view bucket,
                                        SetupProgress& progress);

// Deletes the token that `authorization` carries, after asking Cloudflare for its id.
DeleteOutcome cloudflare_delete_pasted_token(const SetupClient& client, const ProviderHosts& hosts,
                                             const SecretString& authorization);

// The capabilities of a key made by the B2 set-up, in the order they are sent.
inline constexpr std::array<std::string_view, 7> b2_key_capabilities = {
    "listBuckets",          "listFiles",   "readFiles",
    "writeFiles",           "deleteFiles", "readBucketEncryption",
    "writeBucketEncryption"};

// Longer than eight characters and beginning "https://", letters in any case.
bool is_https_url(std::string_view url);

// The Backblaze B2 conversation.
Result<MadeBucket, SetupError> setup_b2(const SetupClient& client, const ProviderHosts& hosts,
                                        const SecretString& key_id, const SecretString& key,
                                        std::string_view bucket, SetupProgress& progress);

// Deletes the pasted key `key_id` with the account token.
DeleteOutcome b2_delete_key(const SetupClient& client, std::string_view api_url,
                            const SecretString& account_token, std::string_view key_id);

}  // namespace tessari
