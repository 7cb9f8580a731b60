// The update's GET: the shared client with redirects followed and the app's User-Agent.
#include "core/update/https_client.hpp"

#include "core/build_settings.hpp"
#include "core/platform/https_client.hpp"

namespace tessari::update {

Result<std::string> https_get(std::string_view url, const HttpsOptions& options) {
  platform::HttpsOptions shared;
  shared.ca_file = options.ca_file;
  shared.total_timeout = options.total_timeout;
  shared.connect_timeout = options.connect_timeout;
  shared.stall_timeout = options.stall_timeout;
  shared.max_bytes = options.max_bytes;
  shared.follow_redirects = true;
  shared.user_agent = "Tessari/" + std::string(build::version);
  platform::HttpsRequest request;
  request.url = std::string(url);
  auto reply = platform::https_request(request, shared);
  if (!reply) return err(std::move(reply).error());
  if (reply->status < 200 || reply->status > 299) {
    return err(request.url + " answered HTTP " + std::to_string(reply->status));
  }
  return std::move(reply->body);
}

}  // namespace tessari::update
