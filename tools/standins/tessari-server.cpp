// Stand-in for tessari-server.exe, the clip server. `serve` binds TESSARI_LISTEN, answers a
// plain page on GET /, and stops on SIGINT as its control file says; `admin` prints the
// listings and checks its control file scripts. Subcommands are a table.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/os_error.hpp"
#include "tools/standins/support/drop_watch.hpp"
#include "tools/standins/support/lines.hpp"
#include "tools/standins/support/server_accounts.hpp"
#include "tools/standins/support/server_migrate.hpp"
#include "tools/standins/support/server_tokens.hpp"
#include "tools/standins/support/signals.hpp"
#include "tools/standins/support/standin.hpp"

namespace {

using tessari::standin::admin_answer;
using tessari::standin::Control;
using tessari::standin::err_line;
using tessari::standin::out_line;
using tessari::standin::Standin;

// A request head longer than this is answered as it stands rather than read further.
constexpr std::size_t max_request_head = 16 * 1024;
// When this many clients are open, the oldest is closed to make room for a new one.
constexpr std::size_t max_clients = 64;

struct Address {
  sockaddr_in sin{};
};

// "host:port" with an IPv4 host and a decimal port.
std::optional<Address> parse_listen(std::string_view text) {
  // The last colon splits host from port; the host must be a dotted IPv4 address, and port 0 is
  // accepted, leaving the port to the system.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string host(text.substr(0, colon));
  const std::string_view port_text = text.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char ch : port_text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(ch - '0');
  }
  if (port > 65535) return std::nullopt;
  Address a;
  a.sin.sin_family = AF_INET;
  a.sin.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &a.sin.sin_addr) != 1) return std::nullopt;
  return a;
}

std::string address_text(const sockaddr_in& sin) {
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sin.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(sin.sin_port));
}

std::string http_answer(std::string_view head) {
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  // Only the exact request lines "GET / HTTP/1.1" and "GET / HTTP/1.0" get 200; "GET /x HTTP/1.1"
  // or "HEAD / HTTP/1.1" gets 404. A head with no CRLF is compared whole.
  const bool root = request_line == "GET / HTTP/1.1" || request_line == "GET / HTTP/1.0";
  const std::string body = root ? "tessari-server stand-in\n" : "not found\n";
  return std::string(root ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

struct Client {
  int fd = -1;
  std::string head;
};

// Reads what a client sent; answers and closes it once its request head is complete.
// Gives false when the client is finished.
bool serve_client(Client& c) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // No more data for now: the client stays open and is polled again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    c.head.append(buffer, static_cast<std::size_t>(n));
    // The head is complete at the first blank line, or is treated as complete once it grows past
    // max_request_head.
    if (c.head.find("\r\n\r\n") != std::string::npos || c.head.size() > max_request_head) break;
  }
  const std::string answer = http_answer(c.head);
  // A small answer fits the socket buffer; a client that does not read it loses it.
  (void)!send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  // A client is always closed after its one answer.
  return false;
}

int serve(Standin& s, std::span<const std::string> args) {
  tessari::standin::SignalWatch signals{SIGINT};
  // Recorded before the arguments are checked, so "serve extra" still leaves a record.
  s.record();
  if (!args.empty()) {
    s.complain("serve takes no arguments");
    return tessari::standin::refused_exit_code;
  }
  const Control c = s.control.section("serve");
  const std::string on_sigint = c.text("on_sigint", "stop");
  if (on_sigint != "stop" && on_sigint != "ignore") c.fail("on_sigint", "\"stop\" or \"ignore\"");
  const bool ignore_sigint = on_sigint == "ignore";
  const int stop_delay_ms = c.millis("stop_delay_ms", 0);
  const int exit_code = c.exit_code("exit_code", 0);
  const bool bind_fail = c.flag("bind_fail", false);
  const int bind_fail_exit_code = c.exit_code("bind_fail_exit_code", 1);
  // Scripted lines are printed before any environment check, and crash_exit_code returns right
  // after them, before anything is bound.
  for (const auto& line : c.texts("stdout_lines")) out_line(line);
  for (const auto& line : c.texts("stderr_lines")) err_line(line);
  if (auto code = c.optional_exit_code("crash_exit_code")) return *code;

  const char* listen_text = std::getenv("TESSARI_LISTEN");
  if (listen_text == nullptr || *listen_text == '\0') {
    s.complain("TESSARI_LISTEN is not set");
    return tessari::standin::refused_exit_code;
  }
  const auto address = parse_listen(listen_text);
  if (!address) {
    s.complain(std::string("TESSARI_LISTEN is not an address and port: ") + listen_text);
    return tessari::standin::refused_exit_code;
  }
  // bind_fail is looked at only after the address parses, so a malformed TESSARI_LISTEN is still
  // refused with refused_exit_code.
  if (bind_fail) {
    s.complain(std::string("could not listen on ") + listen_text + ": the control file says so");
    return bind_fail_exit_code;
  }
  // Non-blocking sockets let the accept loop and serve_client drain everything ready without
  // stalling the poll loop.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(listener, reinterpret_cast<const sockaddr*>(&address->sin), sizeof address->sin) != 0 ||
      listen(listener, 128) != 0) {
    s.complain(std::string("could not listen on ") + listen_text + ": " +
               tessari::last_os_error_text());
    return bind_fail_exit_code;
  }
  sockaddr_in bound{};
  socklen_t bound_len = sizeof bound;
  // The bound address shows the port the system picked when TESSARI_LISTEN gives port 0.
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &bound_len);
  out_line("tessari-server stand-in: listening on " + address_text(bound));
  tessari::standin::DropWatch drops(s.folder);

  std::vector<Client> clients;
  std::optional<std::int64_t> stop_at;
  for (;;) {
    if (stop_at && tessari::standin::now_ms() >= *stop_at) break;
    // Layout: [0] signals, [1] listener, [2, 2 + clients) the clients in order, then the drop
    // watch last only when its fd is valid; the index arithmetic below depends on this order.
    std::vector<pollfd> fds{{signals.fd(), POLLIN, 0}, {listener, POLLIN, 0}};
    for (const auto& cl : clients) fds.push_back({cl.fd, POLLIN, 0});
    if (drops.fd() >= 0) fds.push_back({drops.fd(), POLLIN, 0});
    int timeout = -1;
    if (stop_at)
      timeout = static_cast<int>(std::max<std::int64_t>(0, *stop_at - tessari::standin::now_ms()));
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

    // fds.back() is the drop watch only when its fd was pushed, which the same fd check
    // guarantees.
    if (drops.fd() >= 0 && fds.back().revents != 0) drops.take();
    while (auto sig = signals.take()) {
      // Only the first SIGINT sets stop_at, so later ones do not push the stop back; in ignore
      // mode each SIGINT is taken and dropped.
      if (*sig == SIGINT && !ignore_sigint && !stop_at) {
        stop_at = tessari::standin::now_ms() + stop_delay_ms;
      }
    }
    // Walking from the end lets a finished client be erased without shifting the clients still to
    // visit, so clients[i] keeps matching fds[2 + i].
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (fds[2 + i].revents == 0) continue;
      if (!serve_client(clients[i])) {
        close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (fds[1].revents & POLLIN) {
      for (;;) {
        // Accepts until none is left; new clients are polled from the next round on.
        const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (clients.size() >= max_clients) {
          close(clients.front().fd);
          clients.erase(clients.begin());
        }
        clients.push_back({fd, {}});
      }
    }
  }
  for (const auto& cl : clients) close(cl.fd);
  close(listener);
  // A SIGINT stop ends the serve with exit_code, 0 unless the control file sets one.
  return exit_code;
}

std::string padded(std::string text, std::size_t width) {
  // Longer text is kept whole, not cut to the width.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::vector<std::string> stats_lines(const Control& c) {
  return {"clips: " + std::to_string(c.count("clips", 0)),
          "storage: used=" + std::to_string(c.count("used", 0)) +
              " budget=" + std::to_string(c.count("budget", 0))};
}

std::string check_line(const std::string& name, const std::string& verdict,
                       const std::string& detail) {
  // check_line("bucket", "ok", "x") gives "bucket   ok    x": the name padded to 8, a space, the
  // verdict padded to 4, then two spaces and the detail.
  std::string line = padded(name, 8) + " " + padded(verdict, 4);
  if (!detail.empty()) line += "  " + detail;
  return line;
}

// A scripted failure's reason.
constexpr std::string_view scripted = "the control file says so";

// The bucket line of the environment's bucket for the scripted word of `bucket`: "ok" (the
// default), "warn", "skip", or one of the failures the desktop tells apart.
std::string bucket_check(const Control& c) {
  const char* env_bucket = std::getenv("S3_BUCKET");
  // An unset bucket variable gives an empty name in the lines below.
  const std::string bucket = env_bucket ? env_bucket : "";
  const std::string word = c.text("bucket", "ok");
  const std::string reason(scripted);
  if (word == "ok") {
    return check_line("bucket", "ok",
                      "s3: " + bucket + " answered (the stand-in sends nothing to a bucket)");
  }
  if (word == "warn") return check_line("bucket", "warn", "s3: " + bucket + " answered slowly");
  if (word == "skip") return check_line("bucket", "skip", "s3: not checked: " + reason);
  if (word == "not writable") {
    return check_line("bucket", "FAIL",
                      "s3: " + bucket + " is reachable but NOT writable: " + reason);
  }
  if (word == "denied" || word == "timeout" || word == "unreachable" || word == "bucket missing") {
    return check_line("bucket", "FAIL", "s3: " + word + ": " + reason);
  }
  if (word == "unavailable") return check_line("bucket", "FAIL", "s3: refused: " + reason);
  // Any other word is refused through c.fail with the list of accepted words.
  c.fail("bucket",
         "one of ok, warn, skip, not writable, denied, timeout, unreachable, bucket missing, "
         "unavailable");
}

// The store check of the environment's store: a folder is probed with a file created and
// removed, unless `store` scripts "not writable" or "unavailable"; a bucket is not reached.
std::string store_check(const Control& c) {
  const char* backend = std::getenv("STORAGE_BACKEND");
  if (backend == nullptr || *backend == '\0') {
    return check_line("store", "FAIL", "STORAGE_BACKEND is not set");
  }
  const std::string_view kind(backend);
  // The "s3" backend gets the scripted bucket line instead of a store line; any other value
  // besides "fs" is a FAIL.
  if (kind == "s3") return bucket_check(c);
  if (kind != "fs") return check_line("store", "FAIL", "STORAGE_BACKEND is not fs or s3");
  const char* dir = std::getenv("STORAGE_DIR");
  if (dir == nullptr || *dir == '\0') return check_line("store", "FAIL", "STORAGE_DIR is not set");
  const std::string where = std::string("STORAGE_DIR=") + dir;
  const std::string word = c.text("store", "probe");
  if (word == "not writable") {
    return check_line("store", "FAIL",
                      where + " is not writable by this process: " + std::string(scripted));
  }
  if (word == "unavailable") {
    return check_line("store", "FAIL", where + " could not be read: " + std::string(scripted));
  }
  if (word != "probe") c.fail("store", "one of probe, not writable, unavailable");
  const auto probe = std::filesystem::path(dir) / ".tessari-doctor-probe";
  // O_EXCL makes a probe file left from an earlier run fail the check as not writable.
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return check_line("store", "FAIL",
                      where + " is not writable by this process: " + tessari::last_os_error_text());
  }
  close(fd);
  unlink(probe.c_str());
  return check_line("store", "ok", where + " writable (probe file created and removed)");
}

std::vector<std::string> doctor_lines(const Control& c) {
  std::vector<std::string> lines{"tessari-server stand-in: checking the set-up"};
  // Scripted checks replace the built-in config and store lines entirely.
  if (c.has("checks")) {
    for (const auto& check : c.sections("checks")) {
      lines.push_back(
          check_line(check.text("name", ""), check.text("verdict", ""), check.text("detail", "")));
    }
    return lines;
  }
  lines.push_back(check_line("config", "ok", "read from the environment"));
  lines.push_back(store_check(c));
  return lines;
}

std::vector<std::string> jobs_lines(const Control& c) {
  const auto queued = c.count("queued", 0);
  const auto running = c.count("running", 0);
  std::vector<std::string> lines;
  std::uint64_t id = 0;
  // Each listing stops at 100 lines while the totals show the full counts: running 2 and queued
  // 150 list jobs 1 to 2 running and 3 to 102 queued, then totals queued=150.
  for (std::uint64_t i = 0; i < running && i < 100; ++i) {
    lines.push_back("job " + std::to_string(++id) + " running");
  }
  for (std::uint64_t i = 0; i < queued && i < 100; ++i) {
    lines.push_back("job " + std::to_string(++id) + " queued");
  }
  lines.push_back("totals: queued=" + std::to_string(queued) +
                  " running=" + std::to_string(running) + " done=0");
  return lines;
}

bool is_words(std::span<const std::string> args, std::initializer_list<std::string_view> words) {
  // The arguments must match the words exactly and in order; an extra argument fails the match.
  if (args.size() != words.size()) return false;
  std::size_t i = 0;
  for (const auto word : words) {
    if (args[i++] != word) return false;
  }
  return true;
}

int admin(Standin& s, std::span<const std::string> args) {
  const Control c = s.control.section("admin");
  if (c.flag("hang", false)) {
    // A server whose admin runs never answer: recorded, then asleep until a signal ends it.
    s.record();
    // pause returns after each handled signal, so only a signal that ends the process ends this
    // loop.
    for (;;) pause();
  }
  // The account, token and store handlers are tried in this order; the first that gives a code
  // ends the run, otherwise the built-in commands below are matched.
  if (auto code = tessari::standin::account_admin(s, c, args)) return *code;
  if (auto code = tessari::standin::token_admin(s, c, args)) return *code;
  if (auto code = tessari::standin::store_admin(s, c, args)) return *code;
  s.record();
  // "stats" is known only together with "--no-storage".
  if (is_words(args, {"stats", "--no-storage"})) {
    return admin_answer(c.section("stats"), stats_lines(c.section("stats")));
  }
  if (is_words(args, {"doctor"}))
    return admin_answer(c.section("doctor"), doctor_lines(c.section("doctor")));
  if (is_words(args, {"jobs"}))
    return admin_answer(c.section("jobs"), jobs_lines(c.section("jobs")));
  s.complain(args.empty() ? "admin needs a command"
                          : "not an admin command line the stand-in knows: admin " + args.front());
  return tessari::standin::refused_exit_code;
}

struct Subcommand {
  std::string_view name;
  int (*run)(Standin&, std::span<const std::string>);
};

// The first argument is matched against these names in order; a new subcommand is added as one
// more entry.
constexpr Subcommand subcommands[] = {
    {"serve", serve},
    {"admin", admin},
};

int run(Standin& s) {
  const auto args = s.args();
  if (!args.empty()) {
    for (const auto& sub : subcommands) {
      // The subcommand gets the arguments after its own name.
      if (args.front() == sub.name) return sub.run(s, std::span(args).subspan(1));
    }
  }
  // An unknown or missing command is still recorded before it is refused.
  s.record();
  s.complain(args.empty() ? "no command given" : "unknown command: " + args.front());
  return tessari::standin::refused_exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  return tessari::standin::standin_main("tessari-server", argc, argv, run);
}
