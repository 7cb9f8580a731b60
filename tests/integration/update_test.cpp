// The signed updater against a real HTTPS server on loopback: a test CA and a server certificate
// made with openssl, a small TLS server of the test's own over OpenSSL, minisign keys made with
// the minisign program, and a stand-in installer that records how it was started.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop/supervisor_thread.hpp"
#include "core/platform/system_clock.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/update/minisign.hpp"
#include "core/update/signed_updater.hpp"
#include "core/update/update_step.hpp"
#include "support/eventually.hpp"
#include "support/minisign_signer.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

// The test's own environment, passed to posix_spawnp so PATH and other settings reach openssl and
// minisign.
extern char** environ;

namespace tessari::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::read_file;

// Replaces the file with exactly these bytes.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Runs a program with an argv array and waits; true on exit code 0.
bool run(const std::vector<std::string>& args) {
  // posix_spawnp takes char* const[]; the strings belong to args, which outlives the spawned call,
  // and the array ends in nullptr as exec requires.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin and stdout go to /dev/null so the tools never wait for input; stderr stays the test's
  // own, so their complaints show in the test output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH, so openssl and minisign must be installed for the suite's setup to
  // pass.
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A non-zero result here means the program could not be started at all; its exit code is checked
  // below.
  if (started != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal counts as a failure as well.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the server answers for one path.
struct Route {
  Route() = default;
  // The redirect target and the cut default to empty, so {200, body} is a plain full answer.
  Route(int s, std::string b, std::string l = {}, std::optional<std::size_t> cut = {})
      : status(s), body(std::move(b)), location(std::move(l)), send_only(cut) {}

  int status = 200;
  std::string body;
  std::string location;                  // a redirect's target
  // For example, a 1000-byte body with send_only 980 announces 1000 bytes and sends 980.
  std::optional<std::size_t> send_only;  // a cut: the full length is announced, fewer bytes sent
};

// A small HTTPS/1.1 server: one thread, one connection at a time, "Connection: close".
class TlsServer {
 public:
  // The listener is bound before the thread starts, so base() and port() are valid as soon as the
  // constructor returns. A certificate or key that fails to load throws before any socket exists.
  TlsServer(const fs::path& cert, const fs::path& key) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("the test server's certificate could not be loaded");
    }
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set before shutdown() wakes the blocked accept4, so serve() sees it when accept fails
  // and returns. The context is freed only after the thread that uses it has joined.
  ~TlsServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }
  // Replaces any earlier answer for the path; taken under the mutex because the serving thread
  // reads routes_.
  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  // A copy of every requested path in arrival order, including those answered 404.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The address has port 0, so the kernel picks a free loopback port; getsockname reads that port
  // back into `port`.
  static int listen_on_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
      throw std::runtime_error("no loopback port");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
  }

 private:
  void serve() {
    // One connection at a time: a slow client holds up every later one.
    while (!stop_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept is retried unless the destructor has asked the thread to stop.
      if (fd < 0) {
        if (stop_) return;
        continue;
      }
      // Any exception while answering is dropped, so one bad connection cannot end the serving
      // thread.
      try {
        answer(fd);
      } catch (...) {
      }
      ::close(fd);
    }
  }

  void answer(int fd) {
    // Without the 5-second receive limit, a client that connects and never sends would block the
    // only serving thread forever.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    // A failed handshake, for example a client that rejects the certificate, ends the connection
    // before any path is recorded.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
    std::string request;
    char buffer[4096];
    // Reads only the request head, up to the blank line or 64 KiB; a request body is never read.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // The path is the text between the first two spaces: "GET /t.run HTTP/1.1" gives "/t.run".
    // With no space at all, the path is empty and matches no route.
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    const std::string path = first_space == std::string::npos
                                 ? std::string()
                                 : request.substr(first_space + 1, second_space - first_space - 1);
    Route r;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the route lookup, so unrouted paths appear in requests() too; the fallback
      // test relies on this order.
      requests_.push_back(path);
      auto it = routes_.find(path);
      if (it == routes_.end()) {
        r.status = 404;
        r.body = "not here";
      } else {
        r = it->second;
      }
    }
    // Content-Length always states the full body, even for a cut. "X" stands as the reason phrase
    // for every status.
    std::string head = "HTTP/1.1 " + std::to_string(r.status) +
                       " X\r\nContent-Length: " + std::to_string(r.body.size()) +
                       "\r\nConnection: close\r\n";
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    head += "\r\n";
    const std::string body = r.send_only ? r.body.substr(0, *r.send_only) : r.body;
    const std::string all = head + body;
    std::size_t done = 0;
    while (done < all.size()) {
      const int n = SSL_write(ssl, all.data() + done, static_cast<int>(all.size() - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A cut answer ends without a TLS close_notify, so the client sees the connection drop
    // mid-body rather than a clean end.
    if (!r.send_only) SSL_shutdown(ssl);
    SSL_free(ssl);
  }

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
};

// A listener that accepts connections and never says a word.
class SilentServer {
 public:
  // Listens but never accepts: the kernel completes TCP connections into the backlog, so clients
  // connect and then get no TLS answer at all.
  SilentServer() { listener_ = TlsServer::listen_on_loopback(port_); }
  ~SilentServer() { ::close(listener_); }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

class SignedUpdates : public ::testing::Test {
 protected:
  // Keys and certificates are made once for the whole suite and shared by every test.
  static void SetUpTestSuite() {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    keys_dir_ = std::make_unique<testing::TempDir>("tessari-update-keys");
    keys_ = keys_dir_->path();
    const std::string k = keys_.string();
    write_text(keys_ / "server.ext",
               "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
               "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    ASSERT_TRUE(run({"openssl",
                     "req",
                     "-x509",
                     "-newkey",
                     "ec",
                     "-pkeyopt",
                     "ec_paramgen_curve:prime256v1",
                     "-nodes",
                     "-keyout",
                     k + "/ca.key",
                     "-out",
                     k + "/ca.pem",
                     "-days",
                     "2",
                     "-subj",
                     "/CN=Tessari Test CA",
                     "-addext",
                     "basicConstraints=critical,CA:TRUE",
                     "-addext",
                     "keyUsage=critical,keyCertSign"}));
    ASSERT_TRUE(run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", k + "/server.key", "-out", k + "/server.csr", "-subj",
                     "/CN=localhost"}));
    ASSERT_TRUE(run({"openssl", "x509", "-req", "-in", k + "/server.csr", "-CA", k + "/ca.pem",
                     "-CAkey", k + "/ca.key", "-CAcreateserial", "-out", k + "/server.pem", "-days",
                     "2", "-extfile", k + "/server.ext"}));
    // Two minisign key pairs, made without a password (-W): "main" is the trusted key in
    // settings(), and "other" signs the wrong-key case.
    for (const char* name : {"main", "other"}) {
      ASSERT_TRUE(run({"minisign", "-G", "-W", "-f", "-p", k + "/" + name + ".pub", "-s",
                       k + "/" + name + ".key"}));
    }
  }
  static void TearDownTestSuite() { keys_dir_.reset(); }

  void SetUp() override {
    // Proxy variables are removed so the updater's requests go straight to the loopback server.
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(v);
    }
    fs::create_directories(dir_ / "install-parent");
    record_ = dir_ / "installer-record.txt";
    // A fresh server per test, so routes and recorded requests start empty.
    server_ = std::make_unique<TlsServer>(keys_ / "server.pem", keys_ / "server.key");
    installer_ =
        "#!/bin/sh\n{ printf 'arg=%s\\n' \"$0\" \"$@\"; "
        "printf 'stat=%s\\n' \"$(cat /proc/$$/stat)\"; "
        "printf 'stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\"; } > '" +
        record_.string() + ".part' && mv '" + record_.string() + ".part' '" + record_.string() +
        "'\n";
  }
  // Stops the serving thread after each test.
  void TearDown() override { server_.reset(); }

  // Signs `bytes` with a key made by minisign; the trusted comment as given.
  std::string minisign(const std::string& key_name, const std::string& bytes,
                       const std::string& trusted_comment, bool legacy = false) {
    // Signs a file with minisign and returns the whole .minisig file in base64. The .minisig is
    // removed so the next call cannot read a stale signature. With legacy set, -l asks minisign
    // for its legacy form.
    const fs::path file = dir_ / "to-sign";
    write_text(file, bytes);
    std::vector<std::string> args{
        "minisign", "-S",          "-s", (keys_ / (key_name + ".key")).string(),
        "-m",       file.string(), "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    EXPECT_TRUE(run(args));
    const std::string sig = read_file(dir_ / "to-sign.minisig");
    fs::remove(dir_ / "to-sign.minisig");
    return testing::base64(sig);
  }
  // The whole .pub file in base64, the form settings() stores as public_key.
  static std::string key_setting(const std::string& name) {
    return testing::base64(read_file(keys_ / (name + ".pub")));
  }

  // Builds a manifest with a single platform entry. The values are inserted without JSON escaping,
  // so they must not contain quotes or backslashes.
  std::string manifest(const std::string& version, const std::string& platform,
                       const std::string& url, const std::string& signature) {
    return R"({"version":")" + version + R"(","notes":"test","platforms":{")" + platform +
           R"(":{"url":")" + url + R"(","signature":")" + signature + R"("}}})";
  }
  // Serves a manifest for `version` at /latest-linux.json and the installer at /t.run.
  void publish(const std::string& version, const std::string& installer,
               const std::string& signature) {
    server_->route("/latest-linux.json",
                   {200, manifest(version, "linux-x86_64", server_->base() + "/t.run", signature)});
    server_->route("/t.run", {200, installer});
  }

  // The running version is 0.9.19, so a published 0.9.20 is newer. end_program records the exit
  // code instead of ending the test process.
  UpdaterSettings settings() {
    UpdaterSettings s;
    s.base_address = server_->base();
    s.arch = "x86_64";
    s.public_key = key_setting("main");
    s.current_version = "0.9.19";
    s.ca_file = keys_ / "ca.pem";
    s.install_parent = dir_ / "install-parent";
    s.end_program = [this](int code) { ended_with_ = code; };
    return s;
  }
  BuildUpdater builder(UpdaterSettings s) {
    // The settings are captured by value, so the builder stays valid after `s` goes out of scope.
    return [s] { return build_signed_updater(s); };
  }
  // The download thread's body, run here: its one message.
  Result<InstallerInHand> fetch(const UpdaterSettings& s, const std::string& version) {
    // download_offered_update runs on this thread and sets the promise once; the future then
    // yields that single result.
    std::promise<Result<InstallerInHand>> promise;
    auto future = promise.get_future();
    download_offered_update(builder(s), version, std::move(promise));
    return future.get();
  }
  bool nothing_installed() {
    std::error_code ec;
    return fs::is_empty(dir_ / "install-parent", ec) && !fs::exists(record_);
  }

  static inline std::unique_ptr<testing::TempDir> keys_dir_;
  static inline fs::path keys_;
  testing::TempDir temp_{"tessari-update"};
  fs::path dir_ = temp_.path();
  fs::path record_;
  std::string installer_;
  std::unique_ptr<TlsServer> server_;
  std::optional<int> ended_with_;
};

TEST_F(SignedUpdates, AGoodReleaseIsVerifiedWrittenPrivatelyAndStartedInASessionOfItsOwn) {
  publish("0.9.20", installer_, minisign("main", installer_, "timestamp:1\tversion:0.9.20"));
  auto updater = build_signed_updater(settings());
  ASSERT_TRUE(updater) << updater.error();
  auto offer = (*updater)->check(testing::patient(15s));
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.9.20");
  auto bytes = (*updater)->download(**offer);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), installer_);

  int hooks = 0;
  // The hook given to install is counted and must run exactly once.
  auto installed = (*updater)->install(**offer, *bytes, [&] { ++hooks; });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(ended_with_, 0);
  // The installer runs on its own, so the test waits for its record.
  ASSERT_TRUE(eventually([&] { return fs::exists(record_); }));

  std::vector<std::string> args;
  std::string stat, in;
  std::istringstream lines(read_file(record_));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
    if (line.rfind("stat=", 0) == 0) stat = line.substr(5);
    if (line.rfind("stdin=", 0) == 0) in = line.substr(6);
  }
  // $0 plus exactly one argument: the installer was started with "--quiet" and nothing else.
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1], "--quiet");
  const fs::path file(args[0]);
  EXPECT_EQ(file.filename(), "tessari-desktop-0.9.20-installer");
  // The installer sits in a folder of its own directly under install-parent.
  EXPECT_EQ(file.parent_path().parent_path(), dir_ / "install-parent");
  struct stat folder {
  }, program{};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &folder), 0);
  ASSERT_EQ(::stat(file.c_str(), &program), 0);
  // Both the folder and the installer have mode 0700: readable, writable and runnable by the owner
  // only.
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(program.st_mode & 07777, 0700u);
  EXPECT_EQ(read_file(file), installer_) << "the verified bytes, as downloaded";
  // "pid (comm) state ppid pgrp session ...": the installer leads a session of its own.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  const std::string pid = stat.substr(0, stat.find(' '));
  EXPECT_EQ(session, pid);
  EXPECT_EQ(pgrp, pid);
  // The installer's standard input was /dev/null.
  EXPECT_EQ(in, "/dev/null");
}

TEST_F(SignedUpdates, TheLegacySignatureFormIsAcceptedToo) {
  // The legacy form is signed with the same trusted "main" key, and the check runs through the
  // download thread's path.
  publish("0.9.20", installer_, minisign("main", installer_, "version:0.9.20", true));
  auto got = fetch(settings(), "0.9.20");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->version, "0.9.20");
}

TEST_F(SignedUpdates, RefusedDownloadsInstallNothingAndSayWhy) {
  struct Case {
    const char* label;
    std::string version;
    std::string signature;
    Route installer;
    std::string error_part;
  };
  // One good signature, reused by the cases whose fault lies elsewhere.
  const std::string good_sig = minisign("main", installer_, "version:0.9.20");
  // Each case changes one thing. A signature over other bytes, a signature from the untrusted key,
  // a body cut 20 bytes short of its announced length, a 30-byte body served with a matching
  // length (so only the signature can catch it), and a manifest naming 0.9.21 for bytes signed as
  // 0.9.20. The last two are a redirect to plain http and a missing installer.
  const std::vector<Case> cases = {
      {"bad signature",
       "0.9.20",
       minisign("main", installer_ + "tampered", "version:0.9.20"),
       {200, installer_},
       "the installer's signature does not check out"},
      {"wrong key",
       "0.9.20",
       minisign("other", installer_, "version:0.9.20"),
       {200, installer_},
       "the installer was signed with another key"},
      {"truncated download",
       "0.9.20",
       good_sig,
       {200, installer_, {}, installer_.size() - 20},
       "/t.run: "},
      {"served short as a whole",
       "0.9.20",
       good_sig,
       {200, installer_.substr(0, 30)},
       "the installer's signature does not check out"},
      {"old installer as a newer version",
       "0.9.21",
       good_sig,
       {200, installer_},
       "the signature's trusted comment does not name version 0.9.21"},
      {"redirect to http",
       "0.9.20",
       good_sig,
       {302, "", "http://127.0.0.1:" + std::to_string(server_->port()) + "/plain.run"},
       "a redirect to an address that is not https was refused"},
      {"installer missing", "0.9.20", good_sig, {404, "gone"}, "/t.run answered HTTP 404"},
  };
  // Both routes are replaced for every case. Each refused case must leave nothing installed and no
  // installer record.
  for (const auto& c : cases) {
    server_->route("/latest-linux.json", {200, manifest(c.version, "linux-x86_64",
                                                        server_->base() + "/t.run", c.signature)});
    server_->route("/t.run", c.installer);
    auto got = fetch(settings(), c.version);
    ASSERT_FALSE(got) << c.label;
    EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.label << ": " << got.error();
    EXPECT_TRUE(nothing_installed()) << c.label;
  }
}

TEST_F(SignedUpdates, ManifestsFallBackAndSayWhenNothingFitsThisPlatform) {
  // settings() sets no endpoints, so this checks the default order of manifest paths.
  auto s = settings();
  // The first endpoint is missing: the second answers, after an https redirect.
  server_->route("/latest.json", {302, "", server_->base() + "/moved.json"});
  // The manifest names the bare platform "linux", which was still taken for the linux-x86_64
  // build.
  server_->route("/moved.json",
                 {200, manifest("0.9.20", "linux", server_->base() + "/t.run", "x")});
  auto offer = (*build_signed_updater(s))->check(testing::patient(15s));
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->url, server_->base() + "/t.run");
  // The first path was never routed and answered 404; the redirect was followed to /moved.json.
  EXPECT_EQ(server_->requests(),
            (std::vector<std::string>{"/latest-linux.json", "/latest.json", "/moved.json"}));

  // Only a platform this build cannot use is offered, so the check fails instead of offering
  // nothing.
  server_->route("/latest-linux.json",
                 {200, manifest("0.9.20", "windows-x86_64", server_->base() + "/t.exe", "x")});
  auto none = (*build_signed_updater(s))->check(testing::patient(15s));
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("fallback platforms"), std::string::npos) << none.error();
  EXPECT_NE(none.error().find("were found"), std::string::npos) << none.error();

  // A manifest naming the running version 0.9.19 is an answer with no offer, not an error.
  server_->route("/latest-linux.json",
                 {200, manifest("0.9.19", "linux", server_->base() + "/t.run", "x")});
  auto same = (*build_signed_updater(s))->check(testing::patient(15s));
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(same->has_value()) << "the running version is not offered";

  // Both manifest paths fail, and the error names the HTTP 500 from the second one.
  server_->route("/latest-linux.json", {200, "{not json"});
  server_->route("/latest.json", {500, "oops"});
  auto broken = (*build_signed_updater(s))->check(testing::patient(15s));
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("no update manifest could be read: "), std::string::npos);
  EXPECT_NE(broken.error().find("/latest.json answered HTTP 500"), std::string::npos)
      << broken.error();
}

TEST_F(SignedUpdates, CertificatesAreAlwaysChecked) {
  publish("0.9.20", installer_, minisign("main", installer_, "version:0.9.20"));
  auto s = settings();
  // With no CA file given, the handshake with the test CA's certificate fails during the check.
  s.ca_file.reset();  // the system's store does not know the test CA
  auto refused = (*build_signed_updater(s))->check(testing::patient(15s));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();

  s = settings();
  // A plain http base address is refused when the updater is built, before any request is made.
  s.base_address = "http://127.0.0.1:" + std::to_string(server_->port());
  auto plain = build_signed_updater(s);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "the update host's address is not https");

  s = settings();
  // A public key that is not in the base64 form key_setting() produces makes building fail.
  s.public_key = "REPLACE_ME_update_key";
  EXPECT_FALSE(build_signed_updater(s));
}

TEST_F(SignedUpdates, AServerThatNeverAnswersTimesOut) {
  SilentServer silent;
  auto s = settings();
  s.base_address = silent.base();
  // Only one endpoint, so the time taken is that of a single silent server.
  s.endpoints = {"/latest.json"};
  const auto start = std::chrono::steady_clock::now();
  auto answer = (*build_signed_updater(s))->check(1000ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("no answer in time"), std::string::npos) << answer.error();
  // Finishing within 15 s shows the 1000 ms passed to check bounded the wait.
  EXPECT_LT(took, 15s) << "the time-out given, not the 15 s default";
}

// The whole road through the update step: check, download thread, install.
TEST_F(SignedUpdates, TheUpdateStepInstallsAGoodRelease) {
  publish("0.9.20", installer_, minisign("main", installer_, "version:0.9.20"));
  testing::TestApp t;
  t.app.update.built_in = true;
  t.app.update.current_version = "0.9.19";
  const fs::path state = t.app.paths.state;
  SharedApp shared(std::move(t.app));
  // A GUI host that ignores everything except restart requests, which it counts.
  struct QuietGui final : GuiHost {
    void emit_event(const std::string&, const std::string&) override {}
    void notify(const std::string&, const std::string&) override {}
    void request_keep_awake(bool, KeepAwakeRefusal) override {}
    bool end_event_loop(int) override { return true; }
    void exit_process(int) override {}
    void restart_process() override { ++restarts; }
    int restarts = 0;
  } gui;
  int before_exit = 0;
  UpdateDriver driver{gui,
                      builder(settings()),
                      [](const Result<AdminCommand>&) { return Activity::nothing(); },
                      [&] { ++before_exit; },
                      std::nullopt,
                      std::nullopt};
  // The first two steps check and start the download in the driver; the third, after the download
  // has finished, installs.
  update_step(shared, driver, 0);
  update_step(shared, driver, 500);
  ASSERT_TRUE(driver.download.has_value());
  driver.download->wait();
  update_step(shared, driver, 1000);
  // The before-exit hook ran once, and end_program was called with 0.
  EXPECT_EQ(before_exit, 1);
  EXPECT_EQ(ended_with_, 0);
  // The facility's end of the program returned here: the host is asked to start it again.
  EXPECT_EQ(gui.restarts, 1);
  EXPECT_TRUE(eventually([&] { return fs::exists(record_); }));
  // The state folder records that the update was automatic, and the versions it came from and went
  // to.
  EXPECT_EQ(read_file(state / "update-arrival.json"),
            R"({"auto":true,"from":"0.9.19","to":"0.9.20"})");
}

// The supervisor on real time over the loopback update host: at start it checks, downloads and
// verifies 0.9.20, which then waits for the owner. Check now and Install now, both pressed before
// the cycle's next turn, end in the installer: the check first, then the install, with no news
// in between.
TEST_F(SignedUpdates, CheckNowThenInstallNowEndsInTheInstaller) {
  publish("0.9.20", installer_, minisign("main", installer_, "version:0.9.20"));
  testing::TestApp t;
  // A real clock, because the supervisor runs on real time here.
  t.app.clock = std::make_unique<platform::LinuxSystemClock>();
  t.app.update.built_in = true;
  t.app.update.current_version = "0.9.19";
  // Automatic apply is off, so the verified release waits for the owner instead of installing.
  t.app.config.updates.apply_automatically = false;
  const fs::path log_file = t.app.paths.logs / "tessari-app.log";
  SharedApp shared(std::move(t.app));
  testing::RecordingGui gui;
  auto driver = std::make_shared<UpdateDriver>(UpdateDriver{
      gui,
      builder(settings()),
      [](const Result<AdminCommand>&) { return Activity::nothing(); },
      [] {},
      std::nullopt,
      std::nullopt,
  });
  std::thread supervisor([&] { run_supervisor(shared, gui, application_cycle_hooks(driver)); });
  // Reads the note under the lock each time it is called.
  const auto note = [&] { return shared.lock()->update.note; };
  ASSERT_TRUE(eventually([&] { return note() == "waiting for you to install it"; }))
      << testing::read_file(log_file);
  // The request count before the button presses, to show that a new check reached the server.
  const auto checks = server_->requests().size();
  {
    // Both requests are made under one lock, so the supervisor sees them together on its next
    // turn.
    auto app = shared.lock();
    request_update_check(*app);
    ask_for_install(*app);
  }
  // A check over loopback and one more cycle.
  const bool installed = eventually([&] { return fs::exists(record_); }, 5s);
  {
    auto app = shared.lock();
    // The quit is requested whether or not the installer ran, so the thread can always be joined.
    request_quit(*app);
  }
  // Joined before reading the log, so every line the supervisor wrote is in the file.
  supervisor.join();
  EXPECT_TRUE(installed) << testing::read_file(log_file);
  EXPECT_GT(server_->requests().size(), checks) << "the check asked for ran";
  EXPECT_EQ(ended_with_, 0);
  const std::string log = testing::read_file(log_file);
  // The two request lines are adjacent in the log, so nothing was logged between the check and the
  // install.
  EXPECT_NE(log.find("update: a check was asked for\nupdate: an install was asked for\n"),
            std::string::npos);
  EXPECT_NE(log.find("update: stopping to install 0.9.20\n"), std::string::npos);
}

}  // namespace
}  // namespace tessari::update
