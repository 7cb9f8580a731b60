// The Cloudflare R2 conversation.
#include <sodium.h>

#include <optional>
#include <utility>

#include "core/storage/provider_setup.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

constexpr std::string_view permission_name = "Workers R2 Storage Bucket Item Write";
constexpr std::string_view bucket_scope = "com.cloudflare.edge.r2.bucket";

SetupError unreachable(std::string_view text) {
  return SetupError{SetupError::Kind::unreachable, one_line(text)};
}
SetupError refused(std::string text) {
  return SetupError{SetupError::Kind::refused, std::move(text)};
}

ProviderRequest get_request(std::string url, const SecretString& authorization,
                            std::string method = "GET") {
  ProviderRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.authorization = authorization;
  return request;
}

// One request read through the envelope; an answer that may carry a secret names its step.
Result<json::Value, SetupError> ask(const SetupClient& client, ProviderRequest request,
                                    std::optional<std::string_view> secret_step = std::nullopt) {
  auto reply = http_json_request(client, std::move(request));
  if (!reply) return err(unreachable(reply.error()));
  if (secret_step) return cloudflare_secret_answer(std::move(reply).value(), *secret_step);
  return cloudflare_answer(std::move(reply).value());
}

}  // namespace

std::string sha256_hex(std::string_view text) {
  std::string copy(text);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(copy.data()), copy.size());
  wipe(copy);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (const unsigned char b : digest) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  sodium_memzero(digest, sizeof digest);
  return hex;
}

std::vector<std::string> account_names(const json::Value& accounts) {
  std::vector<std::string> names;
  for (const auto& account : accounts.elements) {
    const json::Value* name = account.find("name");
    if (name != nullptr && name->type == json::Value::Type::String) names.push_back(name->string);
  }
  return names;
}

const json::Value* r2_permission_id(const json::Value& groups) {
  if (groups.type != json::Value::Type::Array) return nullptr;
  for (const auto& group : groups.elements) {
    const json::Value* name = group.find("name");
    if (name == nullptr || name->type != json::Value::Type::String ||
        name->string != permission_name) {
      continue;
    }
    const json::Value* scopes = group.find("scopes");
    bool fits = scopes == nullptr || scopes->type != json::Value::Type::Array;
    if (!fits) {
      for (const auto& scope : scopes->elements) {
        if (scope.type == json::Value::Type::String && scope.string.starts_with(bucket_scope)) {
          fits = true;
          break;
        }
      }
    }
    if (fits) return &group;
  }
  return nullptr;
}

DeleteOutcome cloudflare_delete_pasted_token(const SetupClient& client, const ProviderHosts& hosts,
                                             const SecretString& authorization) {
  auto verify_reply = http_json_request(
      client, get_request(cloudflare_url(hosts, "/user/tokens/verify"), authorization));
  if (!verify_reply) return {DeleteOutcome::Kind::unanswered, one_line(verify_reply.error())};
  auto verified = cloudflare_answer(std::move(verify_reply).value());
  if (!verified) return {DeleteOutcome::Kind::refused, one_line(verified.error().text)};
  const auto id = provider_id(verified->find("id"));
  if (!id) return {DeleteOutcome::Kind::refused, "Cloudflare's answer had no token id"};

  auto delete_reply = http_json_request(
      client, get_request(cloudflare_url(hosts, "/user/tokens/" + *id), authorization, "DELETE"));
  if (!delete_reply) return {DeleteOutcome::Kind::unanswered, one_line(delete_reply.error())};
  auto deleted = cloudflare_answer(std::move(delete_reply).value());
  if (!deleted) return {DeleteOutcome::Kind::refused, one_line(deleted.error().text)};
  return {DeleteOutcome::Kind::deleted, {}};
}

Result<MadeBucket, SetupError> setup_r2(const SetupClient& client, const ProviderHosts& hosts,
                                        const SecretString& token, std::string_view bucket,
                                        SetupProgress& progress) {
  SecretString authorization("Bearer ");
  authorization.append(text::trim(token.expose()));
  progress.phase(0);

  auto accounts = ask(client, get_request(cloudflare_url(hosts, "/accounts"), authorization));
  if (!accounts) return err(std::move(accounts).error());
  if (accounts->type != json::Value::Type::Array || accounts->elements.empty()) {
    return err(refused("Cloudflare has no account for this token"));
  }
  if (accounts->elements.size() > 1) {
    std::string names;
    bool first = true;
    for (const auto& name : account_names(*accounts)) {
      if (!first) names += ", ";
      names += name;
      first = false;
    }
    return err(refused(one_line("this token reaches several accounts: " + names)));
  }
  const auto account_id = provider_id(accounts->elements.front().find("id"));
  if (!account_id) return err(refused("Cloudflare's answer had no account id"));

  {
    JsonObject body;
    body.add("name", json_text(bucket));
    auto made =
        ask(client, post_request(cloudflare_url(hosts, "/accounts/" + *account_id + "/r2/buckets"),
                                 authorization, std::move(body.value)));
    if (!made) return err(std::move(made).error());
  }
  progress.log("storage: set up: the bucket " + std::string(bucket) + " was made");
  progress.phase(1);

  auto groups = ask(
      client, get_request(cloudflare_url(hosts, "/user/tokens/permission_groups"), authorization));
  if (!groups) return err(std::move(groups).error());
  const json::Value* group = r2_permission_id(*groups);
  const auto permission = group != nullptr ? provider_id(group->find("id")) : std::nullopt;
  if (!permission) return err(refused("Cloudflare did not list the R2 bucket permission"));

  JsonObject permission_group;
  permission_group.add("id", json_text(*permission));
  json::Value permission_groups;
  permission_groups.type = json::Value::Type::Array;
  permission_groups.elements.push_back(std::move(permission_group.value));
  JsonObject resources;
  resources.add(std::string(bucket_scope) + "." + *account_id + "_default_" + std::string(bucket),
                json_text("*"));
  JsonObject policy;
  policy.add("effect", json_text("allow"));
  policy.add("permission_groups", std::move(permission_groups));
  policy.add("resources", std::move(resources.value));
  json::Value policies;
  policies.type = json::Value::Type::Array;
  policies.elements.push_back(std::move(policy.value));
  JsonObject token_body;
  token_body.add("name", json_text(bucket));
  token_body.add("policies", std::move(policies));
  auto made_token = ask(client,
                        post_request(cloudflare_url(hosts, "/user/tokens"), authorization,
                                     std::move(token_body.value)),
                        "making the key");
  if (!made_token) return err(std::move(made_token).error());

  MadeBucket made;
  made.provider = Provider::r2;
  made.bucket = std::string(bucket);
  const auto token_id = provider_id(made_token->find("id"));
  if (!token_id) return err(refused("Cloudflare's answer had no token id"));
  made.access_key = SecretString(*token_id);
  {
    std::string value;
    for (auto& member : made_token->members) {
      if (member.key == "value" && member.value.type == json::Value::Type::String) {
        value = std::move(member.value.string);
        wipe(member.value.string);
      }
    }
    if (value.empty()) return err(refused("Cloudflare's answer had no token value"));
    std::string hex = sha256_hex(value);
    wipe(value);
    made.secret_key = SecretString::take(hex);
  }
  progress.log("storage: set up: a key for that bucket alone was made");

  made.pasted_delete = cloudflare_delete_pasted_token(client, hosts, authorization);
  progress.log(made.pasted_delete.kind == DeleteOutcome::Kind::deleted
                   ? std::string("storage: set up: the pasted token was deleted")
                   : "storage: set up: the pasted token was not deleted: " +
                         made.pasted_delete.text);
  made.endpoint = "https://" + *account_id + "." + hosts.r2_s3;
  return made;
}

}  // namespace tessari
