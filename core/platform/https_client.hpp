// The program's one HTTPS client, over libcurl: https only, certificates and host names always
// checked (the system's CA store or a given CA file), bounded time and size, redirects followed
// only when the caller asks and only to https. Header values are checked before libcurl sees them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/text/secret.hpp"

namespace tessari::platform {

struct HttpsOptions {
  // The CA certificates to trust; none: the system's store.
  std::optional<std::filesystem::path> ca_file;
  // The whole request (connecting, sending, reading the whole answer, any redirects); none: no
  // limit on the whole.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Connection and TLS handshake.
  std::chrono::milliseconds connect_timeout{15000};
  // The request ends when no byte arrives for this long (whole seconds); zero: no such limit.
  std::chrono::seconds stall_timeout{15};
  // A longer answer is refused.
  std::size_t max_bytes = 64 * 1024;
  // Redirects to https addresses are followed (at most 5); otherwise a redirect is the answer.
  bool follow_redirects = false;
  // The User-Agent header; empty: none is sent.
  std::string user_agent;
};

struct HttpsRequest {
  std::string method = "GET";  // "GET", "POST" or "DELETE"
  std::string url;
  // The whole value of the Authorization header, when there is one.
  std::optional<SecretString> authorization;
  // A JSON body, sent with "Content-Type: application/json".
  std::optional<std::string> body;
};

struct HttpsReply {
  long status = 0;
  // Exactly as received. Buffers dropped while reading were wiped; the caller wipes this one
  // when it may carry a secret.
  std::string body;
};

// "the pasted value is not one header"
extern const std::string_view not_one_header;

// True when every byte is a tab or at least 32 and not 127: the value cannot end its header line.
bool is_one_header_value(std::string_view value);

// Sends one request and waits for the whole answer, whatever its status. Nothing is sent when the
// Authorization value is not one header value (`not_one_header`). Other errors name the address.
Result<HttpsReply> https_request(const HttpsRequest& request, const HttpsOptions& options);

}  // namespace tessari::platform
