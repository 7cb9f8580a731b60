// The update's GET: the shared client with redirects followed and the app's User-Agent.
#include "core/update/https_get.hpp"

#include "core/build_settings.hpp"

namespace tessari::update {

Result<std::string> https_get(std::string_view url, HttpsOptions options) {
  options.follow_redirects = true;
  options.user_agent = "Tessari/" + std::string(build::version);
  platform::HttpsRequest request;
  request.url = std::string(url);
  auto reply = platform::https_request(request, options);
  if (!reply) return err(std::move(reply).error());
  if (reply->status < 200 || reply->status > 299) {
    return err(request.url + " answered HTTP " + std::to_string(reply->status));
  }
  return std::move(reply->body);
}

}  // namespace tessari::update
