// The update's HTTPS GET over the program's one HTTPS client: https only (redirects too, at
// most 5), certificates and host names always checked, bounded time and size.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tessari::update {

struct HttpsOptions {
  // The CA certificates to trust; none: the system's store.
  std::optional<std::filesystem::path> ca_file;
  // The whole request, redirects included; none: no limit on the whole.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Connection and TLS handshake.
  std::chrono::milliseconds connect_timeout{15000};
  // The request ends when no byte arrives for this long (whole seconds).
  std::chrono::seconds stall_timeout{15};
  // A longer answer is refused.
  std::size_t max_bytes = 64 * 1024;
};

// The body of a 2xx answer, exactly as received (no content decoding). Errors name the address.
Result<std::string> https_get(std::string_view url, const HttpsOptions& options);

}  // namespace tessari::update
