// A stand-in for the providers' web APIs on loopback over TLS: Cloudflare's API (the v4 envelope
// with success, errors, result) and Backblaze's B2 native API v3 (b2_authorize_account,
// b2_create_bucket, b2_create_key, b2_delete_key) in one server. It answers from a script, which
// can also make any path refuse, answer garbage, answer slowly or never, redirect or hang up,
// and it records every request (method, path, header names, body, whether the Authorization was
// the expected one) without a header's value.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tessari::standin {

struct ProviderRecord {
  std::string method;
  std::string path;
  std::vector<std::string> header_names;  // as sent, in order
  std::string body;
  std::string auth;  // "ok", "wrong" or "none"

  nlohmann::json to_json() const;
};

// The script: every key optional.
//   "cloudflare": {"token", "accounts": [{"id","name"}], "permission_groups": [...],
//                  "new_token_id", "new_token_value", "pasted_token_id"}
//   "backblaze": {"key_id", "key", "account_id", "account_token", "capabilities": [...],
//                 "api_url" (default: this server), "s3_url", "bucket_id", "new_key_id",
//                 "new_key"}
//   "routes": {"/path": {"status", "body" (text) or "json" (a value), "delay_ms",
//              "never": true, "close": true, "location", "garbage_bytes"}}
//   "hold": {"/path" or "METHOD /path": true}
// A route replaces the default answer of that path for every method. A held path's answer (its
// route's or the default one) waits until release_held() is called after the request came.
class ProviderServer {
 public:
  ProviderServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                 nlohmann::json script = nlohmann::json::object(), std::uint16_t port = 0);
  ~ProviderServer();
  ProviderServer(const ProviderServer&) = delete;
  ProviderServer& operator=(const ProviderServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:{port}"
  std::string host() const;
  void set_script(nlohmann::json script);
  // Reads the script from this file before every request (the stand-in program's way).
  void script_from(std::filesystem::path file);
  std::vector<ProviderRecord> records();
  void clear_records();
  // Called after each request was recorded (the stand-in program writes its record file).
  void on_record(std::function<void(const ProviderRecord&)> callback);
  // How many answers of held paths wait now; each waiting one is answered at the next release.
  std::size_t held();
  void release_held();

  // The script's defaults, merged under what a script gives.
  static nlohmann::json default_script();

 private:
  void accept_loop();
  void serve(int fd);

  void* ctx_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<std::thread> connections_;
  nlohmann::json script_;
  std::filesystem::path script_file_;
  std::vector<ProviderRecord> records_;
  std::size_t held_ = 0;
  std::uint64_t releases_ = 0;
  std::function<void(const ProviderRecord&)> on_record_;
};

}  // namespace tessari::standin
