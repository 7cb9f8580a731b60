// The stand-in provider server.
#include "provider_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace tessari::standin {

namespace {

using nlohmann::json;

// The parsed request: the method and the path with any query string cut off, the headers in the
// order and case they came, each value with its leading spaces removed, and the body.
struct Request {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// What serve sends back. never waits until the server stops and sends nothing, close hangs up
// without an answer, delay_ms waits that long before answering (cut short by a stop), and a
// non-empty location becomes a Location header.
struct Answer {
  Answer() = default;
  Answer(int s, std::string b) : status(s), body(std::move(b)) {}

  int status = 200;
  std::string body;
  std::string location;
  bool never = false;
  bool close = false;
  int delay_ms = 0;
};

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only the stored name is lowered, so callers must pass the name in lower case. Gives the first
// match's value, or an empty string when the header is absent; has_header tells those two cases
// apart.
std::string header(const Request& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (lower(n) == name) return v;
  }
  return {};
}

bool has_header(const Request& r, std::string_view name) {
  for (const auto& h : r.headers) {
    if (lower(h.first) == name) return true;
  }
  return false;
}

// The buffer holds 4 characters for every 3 input bytes rounded up, plus the NUL that
// EVP_EncodeBlock writes: 5 bytes give 4*((5+2)/3)+1 = 9, EVP_EncodeBlock returns 8, and the
// resize drops the NUL.
std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

json envelope_error(int code, const std::string& message) {
  return {{"success", false},
          {"errors", json::array({{{"code", code}, {"message", message}}})},
          {"messages", json::array()},
          {"result", nullptr}};
}

json envelope(json result) {
  return {{"success", true},
          {"errors", json::array()},
          {"messages", json::array()},
          {"result", std::move(result)}};
}

// Parses without throwing: an empty or malformed body gives a discarded value, which is not an
// object, so the callers' is_object checks refuse it.
json body_json(const Request& r) {
  return json::parse(r.body, nullptr, false);
}

// The default answers of Cloudflare's API; `auth` says whether the bearer was the pasted token.
Answer cloudflare(const Request& r, const json& cf, bool auth_ok) {
  // The token is checked before any routing, so every Cloudflare path answers 403 to a wrong or
  // missing bearer.
  if (!auth_ok) return {403, envelope_error(9109, "Invalid access token").dump()};
  // Callers pass only paths that start with /client/v4, so "/client/v4/accounts" becomes
  // "/accounts".
  const std::string p = r.path.substr(std::string("/client/v4").size());
  if (r.method == "GET" && p == "/accounts") return {200, envelope(cf["accounts"]).dump()};
  // Any account id between the prefix and the suffix is accepted; the bucket name is echoed from
  // the body.
  if (r.method == "POST" && p.starts_with("/accounts/") && p.ends_with("/r2/buckets")) {
    const json b = body_json(r);
    if (!b.is_object() || !b.contains("name")) {
      return {400, envelope_error(10005, "The JSON you provided was not well formed.").dump()};
    }
    return {200, envelope({{"name", b["name"]},
                           {"location", "ENAM"},
                           {"creation_date", "2026-12-13T00:00:00.000Z"}})
                     .dump()};
  }
  if (r.method == "GET" && p == "/user/tokens/permission_groups") {
    return {200, envelope(cf["permission_groups"]).dump()};
  }
  if (r.method == "POST" && p == "/user/tokens") {
    const json b = body_json(r);
    // Only a body that is not an object is refused; an object without a name yields an empty name.
    if (!b.is_object()) return {400, envelope_error(9106, "Missing name").dump()};
    return {200, envelope({{"id", cf["new_token_id"]},
                           {"name", b.value("name", "")},
                           {"status", "active"},
                           {"value", cf["new_token_value"]},
                           {"policies", b.value("policies", json::array())}})
                     .dump()};
  }
  if (r.method == "GET" && p == "/user/tokens/verify") {
    return {200, envelope({{"id", cf["pasted_token_id"]}, {"status", "active"}}).dump()};
  }
  if (r.method == "DELETE" && p.starts_with("/user/tokens/")) {
    const std::string id = p.substr(std::string("/user/tokens/").size());
    // Only the pasted token's id can be deleted; any other id answers 404.
    if (id != cf["pasted_token_id"].get<std::string>()) {
      return {404, envelope_error(1003, "Invalid token").dump()};
    }
    return {200, envelope({{"id", id}}).dump()};
  }
  return {404, envelope_error(7003, "Could not route to " + p).dump()};
}

// The default answers of the B2 native API v3.
Answer backblaze(const Request& r, const json& b2, const std::string& self, bool auth_ok) {
  // The call name is what follows "/b2api/v3/", e.g. "b2_create_key".
  const std::string call = r.path.substr(std::string("/b2api/v3/").size());
  // The error code depends on the call: the authorize call says "unauthorized", every other call
  // "bad_auth_token".
  if (!auth_ok) {
    return {401, json({{"status", 401},
                       {"code", call == "b2_authorize_account" ? "unauthorized" : "bad_auth_token"},
                       {"message", "Invalid authorization"}})
                     .dump()};
  }
  const json b = body_json(r);
  // When the script's api_url is empty, apiUrl points back at this server, so the client's later
  // calls come here too; downloadUrl always points here.
  if (call == "b2_authorize_account" && r.method == "GET") {
    const std::string api_url = b2.value("api_url", std::string());
    return {200, json({{"accountId", b2["account_id"]},
                       {"authorizationToken", b2["account_token"]},
                       {"apiInfo",
                        {{"storageApi",
                          {{"apiUrl", api_url.empty() ? "https://" + self : api_url},
                           {"s3ApiUrl", b2["s3_url"]},
                           {"downloadUrl", "https://" + self},
                           {"capabilities", b2["capabilities"]},
                           {"bucketId", nullptr},
                           {"bucketName", nullptr},
                           {"namePrefix", nullptr},
                           {"infoType", "storageApi"},
                           {"recommendedPartSize", 100000000},
                           {"absoluteMinimumPartSize", 5000000}}}}},
                       {"applicationKeyExpirationTimestamp", nullptr}})
                     .dump()};
  }
  // Every call other than the GET authorize must be a POST whose body is a JSON object.
  if (r.method != "POST" || !b.is_object()) {
    return {400,
            json({{"status", 400}, {"code", "bad_request"}, {"message", "bad request"}}).dump()};
  }
  // Echoes the account, name and type from the body; the bucket id comes from the script.
  if (call == "b2_create_bucket") {
    return {200, json({{"accountId", b.value("accountId", "")},
                       {"bucketId", b2["bucket_id"]},
                       {"bucketName", b.value("bucketName", "")},
                       {"bucketType", b.value("bucketType", "")},
                       {"revision", 1}})
                     .dump()};
  }
  // Echoes the body's fields and wraps its single bucketId in an array; the new key's id and
  // secret come from the script.
  if (call == "b2_create_key") {
    return {200, json({{"accountId", b.value("accountId", "")},
                       {"applicationKeyId", b2["new_key_id"]},
                       {"applicationKey", b2["new_key"]},
                       {"bucketIds", json::array({b.value("bucketId", "")})},
                       {"capabilities", b.value("capabilities", json::array())},
                       {"keyName", b.value("keyName", "")},
                       {"expirationTimestamp", nullptr},
                       {"namePrefix", nullptr},
                       {"options", json::array({"s3"})}})
                     .dump()};
  }
  if (call == "b2_delete_key") {
    return {200, json({{"applicationKeyId", b.value("applicationKeyId", "")},
                       {"keyName", "pasted"},
                       {"capabilities", b2["capabilities"]}})
                     .dump()};
  }
  return {404, json({{"status", 404}, {"code", "not_found"}, {"message", "no such call"}}).dump()};
}

// A status without a listed phrase still gets the reason "Status", so the status line keeps three
// parts.
std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// Keeps header names only, so no credential value reaches a record file.
json ProviderRecord::to_json() const {
  return {{"method", method},
          {"path", path},
          {"headers", header_names},
          {"body", body},
          {"auth", auth}};
}

// Has no "hold" section and an empty "routes", so with no script every request gets the built-in
// answers and none is held.
json ProviderServer::default_script() {
  return {
      {"cloudflare",
       {{"token", "cf-pasted-token-0001"},
        {"accounts",
         json::array({{{"id", "0123456789abcdef0123456789abcdef"}, {"name", "Owner's account"}}})},
        {"permission_groups",
         json::array({{{"id", "aaaa0000000000000000000000000001"},
                       {"name", "Workers R2 Storage Bucket Item Read"},
                       {"scopes", json::array({"com.cloudflare.edge.r2.bucket"})}},
                      {{"id", "bf7481a1826f439697cb59a20b22293e"},
                       {"name", "Workers R2 Storage Bucket Item Write"},
                       {"scopes", json::array({"com.cloudflare.edge.r2.bucket"})}}})},
        {"new_token_id", "ed17574386854bf78a67040be0a770b0"},
        {"new_token_value", "cf-minted-token-value-0002"},
        {"pasted_token_id", "9a7806061c88ada191ed06f989cc3dac"}}},
      {"backblaze",
       {{"key_id", "0014aa2bb3cc0000000000001"},
        {"key", "K001pastedkeysecret0003"},
        {"account_id", "4aa2bb3cc"},
        {"account_token", "4_0014aa2bb3cc_account_token_0004"},
        {"capabilities",
         json::array({"listKeys", "writeKeys", "deleteKeys", "listBuckets", "writeBuckets",
                      "deleteBuckets", "listFiles", "readFiles", "writeFiles", "deleteFiles"})},
        {"api_url", ""},
        {"s3_url", "https://s3.us-west-004.backblazeb2.com"},
        {"bucket_id", "e73ede9c9c8412db49f60715"},
        {"new_key_id", "0044aa2bb3cc0000000000007"},
        {"new_key", "K004minted-key-secret-0005"}}},
      {"routes", json::object()},
  };
}

// The script is set before the acceptor thread starts, so serve never sees an empty script_. A
// throwing constructor runs no destructor, so each failure path frees what it made before
// throwing.
ProviderServer::ProviderServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                               json script, std::uint16_t port) {
  set_script(std::move(script));
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ctx != nullptr) SSL_CTX_free(ctx);
    throw std::runtime_error("the stand-in provider's certificate could not be loaded");
  }
  ctx_ = ctx;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Binds to loopback only; port 0 lets the kernel pick a free port, and getsockname then reads
  // the real number into port_.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 32) != 0) {
    ::close(listener_);
    SSL_CTX_free(ctx);
    throw std::runtime_error("the stand-in provider found no loopback port");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, once ctx_, listener_ and port_ are all set for the thread to read.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// stop_ is set under the mutex so no waiter can miss it between its check and its wait. notify_all
// wakes held, never and delayed answers, and shutting the listener down wakes a blocked accept4.
// The acceptor is joined before connections_ is taken, so no thread can be added after the swap.
// The context is freed last because connection threads use it.
ProviderServer::~ProviderServer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string ProviderServer::host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

// Only stores the path; serve reads the file at each request, so a changed file takes effect with
// the next request.
void ProviderServer::script_from(std::filesystem::path file) {
  std::lock_guard lock(mutex_);
  script_file_ = std::move(file);
}

// Starts from the defaults each time, so a section a script leaves out goes back to its default.
// Cloudflare and backblaze merge key by key, and a given key (e.g. accounts) replaces its default
// whole; routes and hold replace theirs whole. A script that is not an object leaves only the
// defaults.
void ProviderServer::set_script(json script) {
  json merged = default_script();
  if (script.is_object()) {
    for (const char* section : {"cloudflare", "backblaze"}) {
      if (script.contains(section) && script[section].is_object()) {
        merged[section].update(script[section]);
      }
    }
    if (script.contains("routes") && script["routes"].is_object()) {
      merged["routes"] = script["routes"];
    }
    if (script.contains("hold") && script["hold"].is_object()) merged["hold"] = script["hold"];
  }
  std::lock_guard lock(mutex_);
  script_ = std::move(merged);
}

// Returns a copy made under the lock, so callers can read it while requests keep arriving.
std::vector<ProviderRecord> ProviderServer::records() {
  std::lock_guard lock(mutex_);
  return records_;
}

void ProviderServer::clear_records() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

void ProviderServer::on_record(std::function<void(const ProviderRecord&)> callback) {
  std::lock_guard lock(mutex_);
  on_record_ = std::move(callback);
}

std::size_t ProviderServer::held() {
  std::lock_guard lock(mutex_);
  return held_;
}

// Each waiter compares releases_ with the ticket it took on arrival, so one call frees every
// answer waiting now but not the ones held afterwards.
void ProviderServer::release_held() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  stopped_.notify_all();
}

// A failed accept4 is retried unless the server is stopping. The lock is held while stop_ is
// checked and the thread is added, so the destructor's swap cannot miss a thread. An exception in
// serve only drops that connection, and each connection thread closes its own fd.
void ProviderServer::accept_loop() {
  while (!stop_) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stop_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    if (stop_) {
      ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] {
      try {
        serve(fd);
      } catch (...) {
      }
      ::close(fd);
    });
  }
}

void ProviderServer::serve(int fd) {
  // A five-second receive timeout makes a silent client's reads fail, so it cannot keep a handler
  // waiting for ever.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string raw;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  // Reads until a blank line ends the head or 64 KiB have arrived; bytes read past the head are
  // the start of the body.
  while ((head_end = raw.find("\r\n\r\n")) == std::string::npos && raw.size() < 65536) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  // Without a complete head the connection is dropped with no answer and no record.
  if (head_end == std::string::npos) {
    SSL_free(ssl);
    return;
  }
  Request request;
  {
    const std::string head = raw.substr(0, head_end);
    // The first line is "METHOD PATH VERSION": "GET /client/v4/accounts?page=1 HTTP/1.1" gives
    // method "GET" and path "/client/v4/accounts".
    std::size_t at = head.find("\r\n");
    const std::string first = head.substr(0, at);
    const auto s1 = first.find(' ');
    const auto s2 = first.find(' ', s1 + 1);
    request.method = first.substr(0, s1);
    request.path = first.substr(s1 + 1, s2 - s1 - 1);
    if (const auto q = request.path.find('?'); q != std::string::npos) request.path.resize(q);
    // Each pass takes the text from just after one CRLF to the next; lines without a colon are
    // skipped.
    while (at != std::string::npos && at < head.size()) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line =
          head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers.emplace_back(line.substr(0, colon), value);
      }
      at = next;
    }
  }
  request.body = raw.substr(head_end + 4);
  // The body is read until it reaches Content-Length or a read fails or times out; with no
  // Content-Length it is whatever came with the head.
  std::size_t length = 0;
  if (const std::string cl = header(request, "content-length"); !cl.empty()) {
    length = std::stoul(cl);
  }
  while (request.body.size() < length) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }

  std::filesystem::path script_file;
  {
    std::lock_guard lock(mutex_);
    script_file = script_file_;
  }
  // An unreadable file or bad JSON becomes an empty object, so the defaults answer.
  if (!script_file.empty()) {
    std::ifstream in(script_file);
    json read = json::parse(in, nullptr, false);
    set_script(read.is_discarded() ? json::object() : std::move(read));
  }
  // The script and callback are copied under the lock, so the rest runs unlocked and a set_script
  // made meanwhile cannot change this request halfway.
  json script;
  std::function<void(const ProviderRecord&)> callback;
  {
    std::lock_guard lock(mutex_);
    script = script_;
    callback = on_record_;
  }
  const std::string authorization = header(request, "authorization");
  const json& cf = script["cloudflare"];
  const json& b2 = script["backblaze"];
  bool auth_ok = false;
  // Cloudflare paths need "Bearer <token>", the authorize call needs "Basic " plus base64 of
  // "key_id:key", and other B2 calls need the bare account token; any other path leaves auth_ok
  // false.
  if (request.path.starts_with("/client/v4")) {
    auth_ok = authorization == "Bearer " + cf["token"].get<std::string>();
  } else if (request.path == "/b2api/v3/b2_authorize_account") {
    auth_ok = authorization == "Basic " + base64(b2["key_id"].get<std::string>() + ":" +
                                                 b2["key"].get<std::string>());
  } else if (request.path.starts_with("/b2api/v3/")) {
    auth_ok = authorization == b2["account_token"].get<std::string>();
  }

  ProviderRecord record;
  record.method = request.method;
  record.path = request.path;
  for (const auto& h : request.headers) record.header_names.push_back(h.first);
  record.body = request.body;
  // "none" means no Authorization header at all, even an empty one counts as present and gives
  // "wrong".
  record.auth = !has_header(request, "authorization") ? "none" : auth_ok ? "ok" : "wrong";
  {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  if (callback) callback(record);

  Answer answer;
  const json& routes = script["routes"];
  const json* route = nullptr;
  // A "METHOD /path" route wins over a bare "/path" route.
  if (routes.contains(request.method + " " + request.path)) {
    route = &routes[request.method + " " + request.path];
  } else if (routes.contains(request.path)) {
    route = &routes[request.path];
  }
  if (route != nullptr) {
    answer.status = route->value("status", 200);
    // The body comes from "json" (serialized), else garbage_bytes copies of 'x', else "body", else
    // it stays empty; status defaults to 200.
    if (route->contains("json")) {
      answer.body = (*route)["json"].dump();
    } else if (route->contains("garbage_bytes")) {
      answer.body.assign((*route)["garbage_bytes"].get<std::size_t>(), 'x');
    } else {
      answer.body = route->value("body", std::string());
    }
    answer.location = route->value("location", std::string());
    answer.never = route->value("never", false);
    answer.close = route->value("close", false);
    answer.delay_ms = route->value("delay_ms", 0);
  } else if (request.path.starts_with("/client/v4")) {
    answer = cloudflare(request, cf, auth_ok);
  } else if (request.path.starts_with("/b2api/v3/")) {
    answer = backblaze(request, b2, host(), auth_ok);
  } else {
    answer = {404, "not here"};
  }

  // A hold applies on top of a route's or a default answer, and a delay adds to it.
  const json& hold = script.contains("hold") ? script["hold"] : json::object();
  if (hold.value(request.method + " " + request.path, false) || hold.value(request.path, false)) {
    std::unique_lock lock(mutex_);
    // The ticket is the release count on arrival; the wait ends at the first release_held after
    // it, or when the server stops.
    const std::uint64_t ticket = releases_;
    ++held_;
    stopped_.wait(lock, [&] { return stop_.load() || releases_ != ticket; });
    --held_;
  }
  if (answer.never || answer.delay_ms > 0) {
    std::unique_lock lock(mutex_);
    if (answer.never) {
      stopped_.wait(lock, [this] { return stop_.load(); });
    } else {
      stopped_.wait_for(lock, std::chrono::milliseconds(answer.delay_ms),
                        [this] { return stop_.load(); });
    }
  }
  // A stop during any wait sends no answer, the same as a route's close.
  if (answer.close || stop_) {
    SSL_free(ssl);
    return;
  }
  // Every answer is labelled JSON and closes the connection, so each connection carries one
  // request.
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(answer.body.size()) + "\r\nConnection: close\r\n";
  if (!answer.location.empty()) out += "Location: " + answer.location + "\r\n";
  out += "\r\n";
  out += answer.body;
  std::size_t done = 0;
  // Loops because SSL_write can send fewer bytes than asked; a failed write ends the loop and the
  // answer stays cut short.
  while (done < out.size()) {
    const int n = SSL_write(ssl, out.data() + done, static_cast<int>(out.size() - done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The fd itself is closed by the connection thread in accept_loop after serve returns.
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace tessari::standin
