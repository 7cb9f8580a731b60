// HTTPS GET over libcurl.
#include "core/update/https_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "core/build_settings.hpp"
#include "core/text/unicode.hpp"

namespace tessari::update {

namespace {

struct Sink {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
};

std::size_t on_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (n > sink->max_bytes - sink->body.size()) {
    sink->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body.append(data, n);
  return n;
}

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

Result<std::string> https_get(std::string_view url_view, const HttpsOptions& options) {
  const std::string url(url_view);
  if (!text::starts_with_ascii_nocase(url, "https://")) {
    return err(url + ": only https addresses are used");
  }
  if (!curl_ready()) return err(url + ": the HTTP library could not start");
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return err(url + ": the HTTP library could not start");
  CURL* c = handle.get();

  Sink sink;
  sink.max_bytes = options.max_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string agent = "Tessari/" + std::string(build::version);

  bool set = true;
  set &= curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) == CURLE_OK;
  if (options.ca_file) {
    set &= curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str()) == CURLE_OK;
  }
  set &= curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_bytes) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(options.connect_timeout.count())) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                          static_cast<long>(options.stall_timeout.count())) == CURLE_OK;
  if (options.total_timeout) {
    set &= curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                            static_cast<long>(options.total_timeout->count())) == CURLE_OK;
  }
  if (!set) return err(url + ": the HTTP library refused a setting");

  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    if (sink.too_large) {
      return err(url + ": the answer is larger than " + std::to_string(options.max_bytes) +
                 " bytes");
    }
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      return err(url + ": a redirect to an address that is not https was refused");
    }
    if (code == CURLE_OPERATION_TIMEDOUT) return err(url + ": no answer in time");
    return err(
        url + ": " +
        (error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code))));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return err(url + " answered HTTP " + std::to_string(status));
  }
  return std::move(sink.body);
}

}  // namespace tessari::update
