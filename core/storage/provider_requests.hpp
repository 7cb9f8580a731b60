// The layer under a bucket set-up's conversation with a provider's web API: one request at a
// time over the shared HTTPS client, each provider's answers read its own way, and a refusal
// turned into one readable line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/platform/https_client.hpp"
#include "core/result.hpp"
#include "core/state/storage_state.hpp"
#include "core/text/secret.hpp"

namespace tessari {

struct ProviderRequest {
  std::string method;  // "GET", "POST" or "DELETE"
  std::string url;
  SecretString authorization;  // the whole Authorization value
  std::optional<std::string> body;
};

struct ProviderReply {
  std::uint16_t status = 0;
  SecretString body;  // decoded as UTF-8, invalid bytes replaced; may carry a secret
};

// Why a conversation with a provider stopped.
struct SetupError {
  enum class Kind { refused, unreachable };
  Kind kind = Kind::refused;
  std::string text;
};

// The HTTP client of one set-up: every request bounded as a whole.
struct SetupClient {
  static constexpr std::chrono::milliseconds request_limit{30000};

  explicit SetupClient(const ProviderHosts& hosts, std::chrono::milliseconds limit = request_limit);
  platform::HttpsOptions options;
};

// The largest answer read from a provider.
inline constexpr std::size_t provider_reply_max_bytes = 1024 * 1024;

// Sends one request and waits for the whole answer; the request's Authorization is wiped on
// every path. A failure is the client's text, or "the pasted value is not one header".
Result<ProviderReply> http_json_request(const SetupClient& client, ProviderRequest request);

// A POST whose body is `body` written compactly with every object's keys in ascending byte order.
ProviderRequest post_request(std::string url, SecretString authorization, json::Value body);

// "https://" + the Cloudflare API host + "/client/v4" + path.
std::string cloudflare_url(const ProviderHosts& hosts, std::string_view path);

// The envelope's "result" (null when absent) of a 2xx answer whose "success" is true; else the
// refusal. The reply's body is wiped.
Result<json::Value, SetupError> cloudflare_answer(ProviderReply reply);
// The whole value of a 2xx JSON answer; else the refusal. The reply's body is wiped.
Result<json::Value, SetupError> backblaze_answer(ProviderReply reply);

// The same readers for an answer that may carry a secret (a minted token or key, an account
// token): a body that is not JSON (cut off, a key given twice, anything else) is never quoted;
// the refusal is "{provider}'s answer to {step} could not be read (status {status})".
Result<json::Value, SetupError> cloudflare_secret_answer(ProviderReply reply,
                                                         std::string_view step);
Result<json::Value, SetupError> backblaze_secret_answer(ProviderReply reply, std::string_view step);

// The error line of a refusal by `provider` ("Cloudflare" or "Backblaze").
std::string provider_error(std::string_view provider, std::uint16_t status,
                           const json::Value* value, std::string_view body);

// White space runs made one space, the ends trimmed, cut to 160 characters and "…".
std::string one_line(std::string_view text);

// A string of 1 to 64 ASCII letters and digits after trimming; none otherwise.
std::optional<std::string> provider_id(const json::Value* value);

// The value parsed by the strict reader; none when the text is not one JSON value.
std::optional<json::Value> parse_provider_json(std::string_view text);

// Small builders of request bodies.
json::Value json_text(std::string_view text);
json::Value json_array(std::initializer_list<std::string_view> texts);
struct JsonObject {
  json::Value value;
  JsonObject();
  JsonObject& add(std::string key, json::Value member);
};

}  // namespace tessari
