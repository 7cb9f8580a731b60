// Provider requests and the readers of their answers.
#include "core/storage/provider_requests.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/json/reader.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

SetupClient::SetupClient(const ProviderHosts& hosts, std::chrono::milliseconds limit) {
  options.ca_file = hosts.ca_file;
  options.total_timeout = limit;
  options.connect_timeout = limit;
  options.stall_timeout = std::chrono::seconds(0);
  options.max_bytes = provider_reply_max_bytes;
  options.follow_redirects = false;
}

Result<ProviderReply> http_json_request(const SetupClient& client, ProviderRequest request) {
  platform::HttpsRequest sent;
  sent.method = std::move(request.method);
  sent.url = std::move(request.url);
  sent.authorization = std::move(request.authorization);
  sent.body = std::move(request.body);
  request.authorization.clear();
  auto answer = platform::https_request(sent, client.options);
  sent.authorization.reset();  // zeroed by SecretString
  if (!answer) return err(std::move(answer).error());
  ProviderReply reply;
  reply.status = static_cast<std::uint16_t>(std::clamp<long>(answer->status, 0, 65535));
  if (text::is_valid_utf8(answer->body)) {
    reply.body = SecretString::take(answer->body);
  } else {
    std::string decoded = text::to_valid_utf8(answer->body);
    wipe(answer->body);
    reply.body = SecretString::take(decoded);
  }
  return reply;
}

namespace {

void sort_members(json::Value& value) {
  for (auto& element : value.elements) sort_members(element);
  for (auto& member : value.members) sort_members(member.value);
  std::ranges::sort(value.members, [](const json::ValueMember& a, const json::ValueMember& b) {
    return a.key < b.key;
  });
}

bool success_status(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

// Takes the member out of an object, leaving null; null when it is absent.
json::Value take_member(json::Value& value, std::string_view key) {
  for (auto& member : value.members) {
    if (member.key == key) return std::move(member.value);
  }
  return json::Value{};
}

}  // namespace

ProviderRequest post_request(std::string url, SecretString authorization, json::Value body) {
  sort_members(body);
  ProviderRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.authorization = std::move(authorization);
  std::string text;
  json::write_value(text, body);
  request.body = std::move(text);
  return request;
}

std::string cloudflare_url(const ProviderHosts& hosts, std::string_view path) {
  return "https://" + hosts.cloudflare_api + "/client/v4" + std::string(path);
}

std::optional<json::Value> parse_provider_json(std::string_view text) {
  try {
    json::Reader reader(text);
    json::Value value = json::read_value(reader);
    reader.finish();
    return value;
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

namespace {

// The refusal of an answer; with a step, a body that is not JSON is never quoted.
SetupError refusal(std::string_view provider, const ProviderReply& reply, const json::Value* value,
                   std::optional<std::string_view> secret_step) {
  if (value == nullptr && secret_step) {
    return SetupError{SetupError::Kind::refused,
                      std::string(provider) + "'s answer to " + std::string(*secret_step) +
                          " could not be read (status " + std::to_string(reply.status) + ")"};
  }
  return SetupError{SetupError::Kind::refused,
                    provider_error(provider, reply.status, value, reply.body.expose())};
}

Result<json::Value, SetupError> read_cloudflare(ProviderReply reply,
                                                std::optional<std::string_view> secret_step) {
  std::optional<json::Value> value = parse_provider_json(reply.body.expose());
  if (value && success_status(reply.status)) {
    const json::Value* success = value->find("success");
    if (success != nullptr && success->type == json::Value::Type::Boolean && success->boolean) {
      return take_member(*value, "result");
    }
  }
  return err(refusal("Cloudflare", reply, value ? &*value : nullptr, secret_step));
}

Result<json::Value, SetupError> read_backblaze(ProviderReply reply,
                                               std::optional<std::string_view> secret_step) {
  std::optional<json::Value> value = parse_provider_json(reply.body.expose());
  if (value && success_status(reply.status)) return std::move(*value);
  return err(refusal("Backblaze", reply, value ? &*value : nullptr, secret_step));
}

}  // namespace

Result<json::Value, SetupError> cloudflare_answer(ProviderReply reply) {
  return read_cloudflare(std::move(reply), std::nullopt);
}

Result<json::Value, SetupError> backblaze_answer(ProviderReply reply) {
  return read_backblaze(std::move(reply), std::nullopt);
}

Result<json::Value, SetupError> cloudflare_secret_answer(ProviderReply reply,
                                                         std::string_view step) {
  return read_cloudflare(std::move(reply), step);
}

Result<json::Value, SetupError> backblaze_secret_answer(ProviderReply reply,
                                                        std::string_view step) {
  return read_backblaze(std::move(reply), step);
}

std::string provider_error(std::string_view provider, std::uint16_t status,
                           const json::Value* value, std::string_view body) {
  const std::string answered = std::string(provider) + " answered " + std::to_string(status);
  if (value != nullptr) {
    const json::Value* errors = value->find("errors");
    if (errors != nullptr && errors->type == json::Value::Type::Array) {
      std::string joined;
      bool found = false;
      for (const auto& element : errors->elements) {
        const json::Value* message = element.find("message");
        if (message == nullptr || message->type != json::Value::Type::String) continue;
        if (found) joined += "; ";
        joined += message->string;
        found = true;
      }
      if (found) return one_line(joined);
    }
    const json::Value* message = value->find("message");
    if (message != nullptr && message->type == json::Value::Type::String &&
        !text::trim(message->string).empty()) {
      return one_line(message->string);
    }
    return answered;
  }
  if (!text::trim(body).empty()) return one_line(body);
  return answered;
}

std::string one_line(std::string_view text) {
  std::string joined;
  for (const std::string_view word : text::split_words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (text::count_code_points(joined) <= 160) return joined;
  std::size_t at = 0;
  for (int kept = 0; kept < 160 && at < joined.size(); ++kept) {
    at += std::max<std::size_t>(1, text::decode_at(joined, at).length);
  }
  joined.resize(at);
  joined += "\u2026";
  return joined;
}

std::optional<std::string> provider_id(const json::Value* value) {
  if (value == nullptr || value->type != json::Value::Type::String) return std::nullopt;
  const std::string_view trimmed = text::trim(value->string);
  if (trimmed.empty() || trimmed.size() > 64) return std::nullopt;
  for (const char c : trimmed) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  return std::string(trimmed);
}

json::Value json_text(std::string_view text) {
  json::Value value;
  value.type = json::Value::Type::String;
  value.string = std::string(text);
  return value;
}

json::Value json_array(std::initializer_list<std::string_view> texts) {
  json::Value value;
  value.type = json::Value::Type::Array;
  for (const std::string_view t : texts) value.elements.push_back(json_text(t));
  return value;
}

JsonObject::JsonObject() {
  value.type = json::Value::Type::Object;
}

JsonObject& JsonObject::add(std::string key, json::Value member) {
  value.members.push_back(json::ValueMember{std::move(key), std::move(member)});
  return *this;
}

}  // namespace tessari
