// The update's HTTPS GET over the program's one HTTPS client: https only (redirects too, at
// most 5), certificates and host names always checked, bounded time and size.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/https_client.hpp"
#include "core/result.hpp"

namespace tessari::update {

using platform::HttpsOptions;

// The body of a 2xx answer, exactly as received (no content decoding). Errors name the address.
// Redirects are followed and the app's User-Agent is sent, whatever `options` says of them.
Result<std::string> https_get(std::string_view url, HttpsOptions options);

}  // namespace tessari::update
