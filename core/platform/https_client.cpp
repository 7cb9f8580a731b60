// HTTPS requests over libcurl.
#include "core/platform/https_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/text/unicode.hpp"

namespace tessari::platform {

const std::string_view not_one_header = "the pasted value is not one header";

bool is_one_header_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

namespace {

// The answer's bytes; a buffer that grows is wiped before it is dropped.
struct Sink {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { wipe(body); }
};

std::size_t on_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (n > sink->max_bytes - sink->body.size()) {
    sink->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  if (sink->body.size() + n > sink->body.capacity()) {
    std::string grown;
    grown.reserve(std::max(sink->body.size() + n, sink->body.capacity() * 2));
    grown.append(sink->body);
    wipe(sink->body);
    sink->body = std::move(grown);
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

// The header list; the lines are zeroed before curl frees them (one holds the Authorization).
struct HeaderList {
  curl_slist* head = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* item = head; item != nullptr; item = item->next) {
      if (item->data != nullptr) explicit_bzero(item->data, std::strlen(item->data));
    }
    curl_slist_free_all(head);
  }
  bool add(const char* line) {
    curl_slist* grown = curl_slist_append(head, line);
    if (grown == nullptr) return false;
    head = grown;
    return true;
  }
};

}  // namespace

Result<HttpsReply> https_request(const HttpsRequest& request, const HttpsOptions& options) {
  if (request.authorization && !is_one_header_value(request.authorization->expose())) {
    return err(std::string(not_one_header));
  }
  const std::string& url = request.url;
  if (!text::starts_with_ascii_nocase(url, "https://")) {
    return err(url + ": only https addresses are used");
  }
  if (request.method != "GET" && request.method != "POST" && request.method != "DELETE") {
    return err(url + ": the method " + request.method + " is not used");
  }
  if (!curl_ready()) return err(url + ": the HTTP library could not start");
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return err(url + ": the HTTP library could not start");
  CURL* c = handle.get();

  Sink sink;
  sink.max_bytes = options.max_bytes;
  char error_text[CURL_ERROR_SIZE] = {};

  HeaderList headers;
  bool set = true;
  if (request.authorization) {
    SecretString line("Authorization: ");
    line.append(request.authorization->expose());
    line.append(std::string_view("\0", 1));
    set &= headers.add(line.expose().data());
  }
  if (request.body) set &= headers.add("Content-Type: application/json");
  // curl's own Expect header would hold a body back for a second.
  set &= headers.add("Expect:");

  set &= curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  set &=
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) == CURLE_OK;
  if (options.ca_file) {
    set &= curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str()) == CURLE_OK;
  }
  if (!options.user_agent.empty()) {
    set &= curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str()) == CURLE_OK;
  }
  if (request.method == "POST") {
    // The body lives in the request until the transfer ends; curl does not copy it.
    const std::string_view body = request.body ? std::string_view(*request.body) : "";
    set &= curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK;
    set &= curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) ==
           CURLE_OK;
    set &= curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
  } else {
    if (request.method == "DELETE") {
      set &= curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE") == CURLE_OK;
    }
    if (request.body) {
      set &= curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(request.body->size())) == CURLE_OK;
      set &= curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data()) == CURLE_OK;
    }
  }
  set &= curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.head) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_bytes) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
  set &= curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(options.connect_timeout.count())) == CURLE_OK;
  if (options.stall_timeout.count() > 0) {
    set &= curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    set &= curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                            static_cast<long>(options.stall_timeout.count())) == CURLE_OK;
  }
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
  HttpsReply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(sink.body);
  sink.body = std::string();
  return reply;
}

}  // namespace tessari::platform
