// The Backblaze B2 conversation (native API, version 3).
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/storage/provider_setup.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

SetupError unreachable(std::string_view text) {
  return SetupError{SetupError::Kind::unreachable, one_line(text)};
}
SetupError refused(std::string text) {
  return SetupError{SetupError::Kind::refused, std::move(text)};
}

// One request read as a B2 answer; an answer that may carry a secret names its step.
Result<json::Value, SetupError> ask(const SetupClient& client, ProviderRequest request,
                                    std::optional<std::string_view> secret_step = std::nullopt) {
  auto reply = http_json_request(client, std::move(request));
  if (!reply) return err(unreachable(reply.error()));
  if (secret_step) return backblaze_secret_answer(std::move(reply).value(), *secret_step);
  return backblaze_answer(std::move(reply).value());
}

// The member's string, or empty.
std::string text_member(const json::Value* value) {
  return value != nullptr && value->type == json::Value::Type::String ? value->string
                                                                      : std::string();
}

// A member's string taken out of the value (the value's copy emptied); empty when absent.
SecretString take_text(json::Value& value, std::string_view key) {
  for (auto& member : value.members) {
    if (member.key == key && member.value.type == json::Value::Type::String) {
      return SecretString::take(member.value.string);
    }
  }
  return {};
}

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

const json::Value* storage_api(const json::Value& answer) {
  const json::Value* info = answer.find("apiInfo");
  return info != nullptr ? info->find("storageApi") : nullptr;
}

SecretString basic_authorization(const SecretString& key_id, const SecretString& key) {
  SecretString joined(text::trim(key_id.expose()));
  joined.append(":");
  joined.append(text::trim(key.expose()));
  const std::size_t length =
      sodium_base64_ENCODED_LEN(joined.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string encoded(length, '\0');
  sodium_bin2base64(encoded.data(), length,
                    reinterpret_cast<const unsigned char*>(joined.expose().data()), joined.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.find('\0') == std::string::npos ? encoded.size() : encoded.find('\0'));
  SecretString authorization("Basic ");
  authorization.append(encoded);
  wipe(encoded);
  return authorization;
}

}  // namespace

bool is_https_url(std::string_view url) {
  return url.size() > 8 && text::starts_with_ascii_nocase(url, "https://");
}

DeleteOutcome b2_delete_key(const SetupClient& client, std::string_view api_url,
                            const SecretString& account_token, std::string_view key_id) {
  JsonObject body;
  body.add("applicationKeyId", json_text(key_id));
  auto reply =
      http_json_request(client, post_request(std::string(api_url) + "/b2api/v3/b2_delete_key",
                                             account_token, std::move(body.value)));
  if (!reply) return {DeleteOutcome::Kind::unanswered, one_line(reply.error())};
  auto answer = backblaze_answer(std::move(reply).value());
  if (!answer) return {DeleteOutcome::Kind::refused, std::move(answer).error().text};
  return {DeleteOutcome::Kind::deleted, {}};
}

Result<MadeBucket, SetupError> setup_b2(const SetupClient& client, const ProviderHosts& hosts,
                                        const SecretString& key_id, const SecretString& key,
                                        std::string_view bucket, SetupProgress& progress) {
  ProviderRequest authorize;
  authorize.method = "GET";
  authorize.url = "https://" + hosts.backblaze_api + "/b2api/v3/b2_authorize_account";
  authorize.authorization = basic_authorization(key_id, key);
  progress.phase(0);

  auto answer = ask(client, std::move(authorize), "b2_authorize_account");
  if (!answer) return err(std::move(answer).error());
  SecretString account_token = take_text(*answer, "authorizationToken");
  const auto account_id = provider_id(answer->find("accountId"));
  if (!account_id) return err(refused("Backblaze's answer had no account id"));
  const json::Value* api = storage_api(*answer);
  const std::string api_url =
      without_trailing_slashes(text_member(api != nullptr ? api->find("apiUrl") : nullptr));
  const std::string s3_url =
      without_trailing_slashes(text_member(api != nullptr ? api->find("s3ApiUrl") : nullptr));
  std::vector<std::string> capabilities;
  if (const json::Value* list = api != nullptr ? api->find("capabilities") : nullptr;
      list != nullptr && list->type == json::Value::Type::Array) {
    for (const auto& element : list->elements) {
      if (element.type == json::Value::Type::String) capabilities.push_back(element.string);
    }
  }
  const auto can = [&](std::string_view name) {
    return std::ranges::find(capabilities, name) != capabilities.end();
  };
  if (!can("writeBuckets") && !can("writeKeys")) {
    return err(refused("this key cannot make buckets or keys"));
  }
  if (!can("writeBuckets")) return err(refused("this key cannot make buckets"));
  if (!can("writeKeys")) return err(refused("this key cannot make keys"));
  if (!is_https_url(api_url) || !is_https_url(s3_url) || account_token.empty()) {
    return err(unreachable("b2_authorize_account named " + api_url + " and " + s3_url));
  }

  JsonObject bucket_body;
  bucket_body.add("accountId", json_text(*account_id));
  bucket_body.add("bucketName", json_text(bucket));
  bucket_body.add("bucketType", json_text("allPrivate"));
  auto made_bucket = ask(client, post_request(api_url + "/b2api/v3/b2_create_bucket", account_token,
                                              std::move(bucket_body.value)));
  if (!made_bucket) return err(std::move(made_bucket).error());
  const auto bucket_id = provider_id(made_bucket->find("bucketId"));
  if (!bucket_id) return err(refused("Backblaze's answer had no bucket id"));
  progress.log("storage: set up: the bucket " + std::string(bucket) + " was made");
  progress.phase(1);

  json::Value key_capabilities;
  key_capabilities.type = json::Value::Type::Array;
  for (const std::string_view c : b2_key_capabilities) {
    key_capabilities.elements.push_back(json_text(c));
  }
  JsonObject key_body;
  key_body.add("accountId", json_text(*account_id));
  key_body.add("bucketId", json_text(*bucket_id));
  key_body.add("capabilities", std::move(key_capabilities));
  key_body.add("keyName", json_text(bucket));
  auto made_key = ask(
      client,
      post_request(api_url + "/b2api/v3/b2_create_key", account_token, std::move(key_body.value)),
      "b2_create_key");
  if (!made_key) return err(std::move(made_key).error());

  MadeBucket made;
  made.provider = Provider::b2;
  made.endpoint = s3_url;
  made.bucket = std::string(bucket);
  made.access_key = take_text(*made_key, "applicationKeyId");
  made.secret_key = take_text(*made_key, "applicationKey");
  if (made.access_key.empty() || made.secret_key.empty()) {
    return err(refused("Backblaze's answer had no key"));
  }
  progress.log("storage: set up: a key for that bucket alone was made");

  if (can("deleteKeys")) {
    made.pasted_delete = b2_delete_key(client, api_url, account_token, text::trim(key_id.expose()));
  } else {
    made.pasted_delete = {DeleteOutcome::Kind::unanswered, "the key you pasted lacks deleteKeys"};
  }
  progress.log(made.pasted_delete.kind == DeleteOutcome::Kind::deleted
                   ? std::string("storage: set up: the pasted key was deleted")
                   : "storage: set up: the pasted key was not deleted: " + made.pasted_delete.text);
  return made;
}

}  // namespace tessari
