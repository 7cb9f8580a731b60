// Stand-in for tessari-pass-edge.exe, the Pass connector. It takes only the desktop's fixed
// command line, writes credential.json into its --state folder, runs cloudflared.exe as its own
// child and prints the JSON event lines its control file scripts; SIGINT ends it and its child.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/build_settings.hpp"
#include "core/os_error.hpp"
#include "core/result.hpp"
#include "tools/standins/support/child.hpp"
#include "tools/standins/support/lines.hpp"
#include "tools/standins/support/signals.hpp"
#include "tools/standins/support/standin.hpp"

// The process environment, walked to build the child's environment without the token.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using tessari::err;
using tessari::Result;
using tessari::Status;
using tessari::standin::Control;
using tessari::standin::Standin;

constexpr std::string_view token_variable = "TESSARI_PASS_TOKEN";
// cloudflared ends as soon as its signal watch takes the SIGTERM, after writing its record; the
// grace covers a slow start (a sanitizer build on a busy machine), when the signal waits.
constexpr int cloudflared_grace_ms = 30000;

struct CommandLine {
  fs::path state;
  fs::path cloudflared;
};

// Accepts 1 to 65535 with no leading zero: "8080" passes, while "0", "080" and "65536" fail. At
// most five digits keeps `port` far from overflow before the range check.
bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.front() == '0') return false;
  unsigned port = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    port = port * 10 + static_cast<unsigned>(ch - '0');
  }
  return port <= 65535;
}

// The twelve arguments the desktop gives, in their order. Messages never repeat an argument's
// value: a misplaced secret must not reach the output.
Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  // Flags sit at even indexes 0, 2, ... 10 and their values at the odd index after each, so
  // args[5] is the --app value and args[11] the --log value.
  constexpr std::array<std::string_view, 6> flags{"--state",         "--cloudflared",  "--app",
                                                  "--listen-verify", "--listen-proxy", "--log"};
  if (args.size() != 2 * flags.size()) {
    return err(
        "expected 12 arguments (--state, --cloudflared, --app, --listen-verify, "
        "--listen-proxy, --log, each with its value), got " +
        std::to_string(args.size()));
  }
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (args[2 * i] != flags[i]) {
      // The position is given 1-based: a wrong flag at index 4 is reported as argument 5.
      return err("argument " + std::to_string(2 * i + 1) + " must be " + std::string(flags[i]));
    }
  }
  // Only the --state and --cloudflared values are kept; the other values are checked here and then
  // dropped.
  CommandLine cl{args[1], args[3]};
  std::error_code ec;
  // The error_code form makes a failing status check count as "does not exist" instead of
  // throwing.
  if (cl.state.empty() || !fs::is_directory(cl.state, ec)) {
    return err("the --state folder does not exist");
  }
  if (cl.cloudflared.empty()) return err("--cloudflared is empty");
  constexpr std::string_view app_prefix = "http://127.0.0.1:";
  const std::string_view app = args[5];
  if (!app.starts_with(app_prefix) || !is_port(app.substr(app_prefix.size()))) {
    return err("--app must be http://127.0.0.1:{port}");
  }
  if (args[7] != "127.0.0.1:8081") return err("--listen-verify must be 127.0.0.1:8081");
  if (args[9] != "127.0.0.1:8082") return err("--listen-proxy must be 127.0.0.1:8082");
  if (args[11] != "json") return err("--log must be json");
  return cl;
}

// Only the shape is looked at; the value is never copied, printed or recorded.
Status check_token() {
  const char* token = std::getenv(std::string(token_variable).c_str());
  if (token == nullptr || *token == '\0') return err(std::string(token_variable) + " is not set");
  // Only the prefix is compared; the text after it is not checked.
  if (!std::string_view(token).starts_with(tessari::build::pass_token_prefix)) {
    return err("the token in " + std::string(token_variable) + " does not begin with " +
               std::string(tessari::build::pass_token_prefix));
  }
  return {};
}

std::vector<std::string> environment_without_token() {
  std::vector<std::string> env;
  const std::string prefix = std::string(token_variable) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // The prefix ends in "=", so only the token variable itself is dropped; a variable whose name
    // merely begins with the same letters is kept.
    if (std::string_view(*e).starts_with(prefix)) continue;
    env.emplace_back(*e);
  }
  return env;
}

// One scripted output line and the pause before it.
struct Step {
  std::string line;
  bool to_stderr = false;
  int delay_ms = 0;
};

std::string event_line(std::string_view event, std::string_view outcome, std::uint64_t ms) {
  // ordered_json keeps insertion order, so each line reads {"event":...,"outcome":...,"ms":...} in
  // that order.
  nlohmann::ordered_json j;
  j["event"] = event;
  j["outcome"] = outcome;
  j["ms"] = ms;
  return j.dump();
}

std::vector<Step> default_script() {
  // Used only when the control file has no "events": an attach line and a child_start line, both
  // printed with no pause.
  return {{event_line("attach", "ok", 120), false, 0},
          {event_line("child_start", "ok", 0), false, 0}};
}

std::vector<Step> read_script(const Control& c) {
  const auto* events = c.value("events");
  // A given "events" list replaces the default whole; an empty list prints no scripted lines.
  if (events == nullptr) return default_script();
  if (!events->is_array()) c.fail("events", "a list of objects");
  std::vector<Step> steps;
  for (std::size_t i = 0; i < events->size(); ++i) {
    const auto& item = (*events)[i];
    if (!item.is_object()) c.fail("events", "a list of objects");
    const Control step(item, "events[" + std::to_string(i) + "]");
    Step s;
    s.delay_ms = step.millis("delay_ms", 0);
    // A "raw" step is printed as written on the chosen stream; any other step is built with
    // event_line and always goes to standard output.
    if (step.has("raw")) {
      s.line = step.text("raw", "");
      const std::string stream = step.text("stream", "stdout");
      if (stream != "stdout" && stream != "stderr") step.fail("stream", "\"stdout\" or \"stderr\"");
      s.to_stderr = stream == "stderr";
    } else {
      if (!step.has("event")) step.fail("event", "given");
      if (!step.has("outcome")) step.fail("outcome", "given");
      std::uint64_t ms = 0;
      if (const auto* v = step.value("ms")) {
        // JSON whole numbers may come back as signed or unsigned; both are taken when not
        // negative, while -1, 1.5 or a string fail.
        if (v->is_number_unsigned()) {
          ms = v->get<std::uint64_t>();
        } else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
          ms = static_cast<std::uint64_t>(v->get<std::int64_t>());
        } else {
          step.fail("ms", "a whole number from 0 to 2^64 - 1");
        }
      }
      s.line = event_line(step.text("event", ""), step.text("outcome", ""), ms);
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

std::string credential_text(const Control& c) {
  // Precedence: a "credential_text" string is written as it stands, else a "credential" JSON value
  // is dumped, else a default is built with the current time in seconds.
  if (c.has("credential_text")) return c.text("credential_text", "");
  if (const auto* v = c.value("credential")) return v->dump();
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  nlohmann::ordered_json response;
  response["substrate"] = "standin";
  response["issued_at"] = now;
  response["name"] = "demo-box";
  nlohmann::ordered_json cached;
  cached["received_at"] = now;
  cached["response"] = response;
  return cached.dump();
}

// Replaces `<state>/credential.json` with `text`; the file is readable by its owner only.
Status write_credential(const fs::path& state, const std::string& text) {
  const fs::path target = state / "credential.json";
  // The process id in the temporary name keeps two runs apart, and O_EXCL refuses a leftover file
  // of that name instead of writing into it.
  const fs::path temp = state / ("credential.json.tmp-" + std::to_string(getpid()));
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return err("could not write " + temp.string() + ": " + tessari::last_os_error_text());
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A negative write or a write of zero bytes ends the loop with errno kept; a partial write
    // just advances `done` and goes on.
    if (n <= 0) {
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is synced before the rename, and the rename within the same folder replaces
  // credential.json in one step, so a reader sees the old file or the whole new one.
  if (error == 0 && fsync(fd) != 0) error = errno;
  close(fd);
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    // On any failure the temporary file is removed, leaving any earlier credential.json as it was.
    unlink(temp.c_str());
    return err("could not write " + target.string() + ": " + tessari::os_error_text(error));
  }
  return {};
}

Result<int> listen_on(std::uint16_t port) {
  // SOCK_CLOEXEC keeps the listening sockets out of the child started later; the address is the
  // loopback only.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0 ||
      listen(fd, 16) != 0) {
    // errno is saved before close, which could change it.
    const int e = errno;
    if (fd >= 0) close(fd);
    return err("could not listen on 127.0.0.1:" + std::to_string(port) + ": " +
               tessari::os_error_text(e));
  }
  return fd;
}

// The running connector: its tunnel child and how it reacts to signals.
class Connector {
 public:
  Connector(tessari::standin::SignalWatch& signals, bool ignore_sigint)
      : signals_(signals), ignore_sigint_(ignore_sigint) {}

  void set_child(pid_t pid) {
    // The start time lets reap_child report how long the child ran.
    child_ = pid;
    child_started_ = tessari::standin::now_ms();
  }

  // Handles signals until `deadline` (negative: no limit); true when a stop was asked for.
  bool wait_until(std::int64_t deadline) {
    for (;;) {
      // An empty result ends the wait with false, which for a script step means its delay ran out.
      const auto sig = deadline < 0 ? signals_.wait(-1) : signals_.wait_until(deadline);
      if (!sig) return false;
      // SIGCHLD is handled and the wait goes on; SIGINT in ignore mode falls through and the wait
      // goes on too.
      if (*sig == SIGCHLD) {
        reap_child();
      } else if (*sig == SIGTERM || (*sig == SIGINT && !ignore_sigint_)) {
        return true;
      }
    }
  }

  void end_child() {
    // Resetting child_ makes a second call, or a call after the child was reaped, do nothing.
    if (child_ > 0) tessari::standin::end_child(child_, cloudflared_grace_ms);
    child_ = -1;
  }

 private:
  void reap_child() {
    if (child_ <= 0) return;
    int status = 0;
    // WNOHANG keeps this from blocking; a SIGCHLD for a child that has not exited yet leaves
    // child_ set.
    if (waitpid(child_, &status, WNOHANG) != child_) return;
    const auto ran = tessari::standin::now_ms() - child_started_;
    child_ = -1;
    tessari::standin::out_line(event_line("child_exit", "exited", static_cast<std::uint64_t>(ran)));
  }

  tessari::standin::SignalWatch& signals_;
  bool ignore_sigint_;
  pid_t child_ = -1;
  std::int64_t child_started_ = 0;
};

int run(Standin& s) {
  tessari::standin::SignalWatch signals{SIGINT, SIGTERM, SIGCHLD};
  // The run is recorded before any check, so a refused command line still leaves its record.
  s.record();
  const Control& c = s.control;
  // Every control value is read before the command line is looked at, so a bad control value is
  // reported ahead of a bad command line.
  const std::string on_sigint = c.text("on_sigint", "stop");
  if (on_sigint != "stop" && on_sigint != "ignore") c.fail("on_sigint", "\"stop\" or \"ignore\"");
  const auto script = read_script(c);
  const bool write_cred = c.flag("write_credential", true);
  const std::string credential = write_cred ? credential_text(c) : std::string();
  const bool run_cloudflared = c.flag("cloudflared", true);
  const bool listen = c.flag("listen", false);
  // No exit_code means the connector keeps running after its script until a stop signal.
  const auto exit_code = c.optional_exit_code("exit_code");
  const int signal_exit_code = c.exit_code("signal_exit_code", 0);

  const auto cl = parse_command_line(s.args());
  if (!cl) {
    s.complain(cl.error());
    return tessari::standin::refused_exit_code;
  }
  if (auto t = check_token(); !t) {
    s.complain(t.error());
    return tessari::standin::refused_exit_code;
  }
  std::vector<int> listeners;
  if (listen) {
    // Both ports must bind; a failure on either ends the run with exit code 1.
    for (std::uint16_t port : {std::uint16_t{8081}, std::uint16_t{8082}}) {
      auto fd = listen_on(port);
      if (!fd) {
        s.complain(fd.error());
        return 1;
      }
      listeners.push_back(*fd);
    }
  }
  // The credential is written after the listeners are open and before the child starts.
  if (write_cred) {
    if (auto w = write_credential(cl->state, credential); !w) {
      s.complain(w.error());
      return 1;
    }
  }

  Connector connector(signals, on_sigint == "ignore");
  if (run_cloudflared) {
    // The child keeps SIGINT and SIGTERM blocked until its own watch takes them, so a stop
    // that comes while it starts is not lost.
    sigset_t child_mask;
    sigemptyset(&child_mask);
    sigaddset(&child_mask, SIGINT);
    sigaddset(&child_mask, SIGTERM);
    auto pid = tessari::standin::start_child(cl->cloudflared, {"tunnel", "run"},
                                             environment_without_token(), child_mask);
    if (!pid) {
      s.complain(pid.error());
      return 1;
    }
    connector.set_child(*pid);
  }

  bool stopped = false;
  for (const auto& step : script) {
    // Each step first waits its delay while handling signals. With delays 0 and 500, the first
    // line prints at once and the second 500 ms later, unless SIGTERM arrives first and ends the
    // script there.
    if (connector.wait_until(tessari::standin::now_ms() + step.delay_ms)) {
      stopped = true;
      break;
    }
    tessari::standin::write_line(step.to_stderr ? STDERR_FILENO : STDOUT_FILENO, step.line);
  }
  // With an exit_code set, the connector ends right after its script; without one, it waits for a
  // stop signal.
  if (!stopped && !exit_code) connector.wait_until(-1);
  connector.end_child();
  for (int fd : listeners) close(fd);
  // A stop, or a run with no exit_code, gives signal_exit_code (0 by default); a script that ends
  // with exit_code 3 set gives 3.
  return stopped || !exit_code ? signal_exit_code : *exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  return tessari::standin::standin_main("tessari-pass-edge", argc, argv, run);
}
