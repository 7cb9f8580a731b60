// The stand-in companion programs, run as real processes from a private copy of the build's
// standins folder, scripted through their control files and checked through their records.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "support/free_port.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::standin_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;
using testing::free_port;
using testing::patient;
using testing::read_file;

constexpr const char* programs[] = {"tessari-server.exe", "tessari-pass-edge.exe",
                                    "cloudflared.exe", "ffmpeg.exe", "ffprobe.exe"};
// A well-formed pass token. The tests search every output, record and state file for it and expect
// to find it nowhere.
constexpr const char* pass_token = "tsp_Kq3v9ZtR0aLm7WxYb2Nc5Hd8";

// Reads the steady clock, so deadlines built from it do not jump when the wall clock is changed.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A running stand-in with its standard output and standard error captured.
class Proc {
 public:
  Proc(const fs::path& program, const std::vector<std::string>& args,
       const std::vector<std::string>& env, const fs::path& cwd) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    // argv[0] is the full program path, not just its file name.
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A copy is taken because execve needs non-const char pointers and `env` is const.
    std::vector<std::string> env_s = env;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write ends so that a read returns end-of-file once the child and
    // anything that inherited its stdout or stderr have exited.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
  }
  // If no exit was ever seen by wait() or running(), the child is killed and reaped. This leaves
  // neither a stray process nor a zombie after a failed assertion.
  ~Proc() {
    if (!code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
  }
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // Waits up to `timeout_ms` (stretched by the test time scale) until standard output holds
  // `needle`.
  bool wait_for_out(const std::string& needle, int timeout_ms) {
    // Every call to pump() moves whatever has arrived on either pipe into out_ and err_. Matching
    // therefore works on the whole output so far, even when the needle is split across reads.
    const auto deadline = now_ms() + patient(std::chrono::milliseconds(timeout_ms)).count();
    while (out_.find(needle) == std::string::npos) {
      if (now_ms() >= deadline) return false;
      pump(20);
    }
    return true;
  }

  // Waits up to `timeout_ms` (stretched by the test time scale) for the exit; gives its code
  // (128 + N for signal N).
  std::optional<int> wait(int timeout_ms) {
    // The code is stored in code_ the first time waitpid reports the child, so later calls return
    // it at once. A child killed by SIGTERM (15) gives 143.
    const auto deadline = now_ms() + patient(std::chrono::milliseconds(timeout_ms)).count();
    while (!code_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (now_ms() >= deadline) return std::nullopt;
      pump(10);
    }
    // Once the child has exited, both pipes are drained until end-of-file, so output written just
    // before exit is still captured. The drain is bounded by a scaled two seconds, so a descendant
    // still holding a write end cannot stall the test.
    const auto drain_until = now_ms() + patient(std::chrono::seconds(2)).count();
    while ((out_fd_ >= 0 || err_fd_ >= 0) && now_ms() < drain_until) pump(20);
    return code_;
  }

  // Reaps the child without blocking. When it has exited, this records the code just as wait()
  // does, so the destructor then skips the kill.
  bool running() {
    int status = 0;
    if (code_) return false;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }

 private:
  // A closed pipe has fd -1, which poll ignores and leaves with revents 0. Once both pipes are
  // closed, each call just sleeps for the timeout.
  void pump(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return;
    read_from(out_fd_, out_, fds[0].revents);
    read_from(err_fd_, err_, fds[1].revents);
  }
  // Reads at most one buffer per call. The wait loops keep calling until the needle, the exit or
  // the deadline is reached. End-of-file (n == 0) or any error other than EINTR closes the
  // descriptor and marks it -1 through the reference.
  static void read_from(int& fd, std::string& into, short revents) {
    if (fd < 0 || revents == 0) return;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_, err_;
  std::optional<int> code_;
};

// Splits on newlines. A trailing newline adds no empty last element: "one\ntwo\n" gives {"one",
// "two"}, and an empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// A private copy of the stand-ins, so that each test has its own control and record files.
class StandinsTest : public ::testing::Test {
 protected:
  // The copies are made without overwrite options, so this relies on dir_ being a fresh, empty
  // temporary folder for each test.
  void SetUp() override {
    for (const char* p : programs) {
      fs::copy_file(fs::path(TESSARI_STANDINS_DIR) / p, dir_ / p);
    }
  }
  // Writes "<name>.control.json" next to the copied program. It replaces any earlier control file,
  // so later starts of that program follow the new script.
  void control(const std::string& name, const json& value) {
    std::ofstream(dir_ / (name + ".control.json")) << value.dump();
  }
  std::vector<json> records(const std::string& name) {
    std::vector<json> out;
    for (const auto& line : lines_of(read_file(dir_ / (name + ".record.jsonl")))) {
      out.push_back(json::parse(line));
    }
    return out;
  }
  // By default the child gets only PATH, and it always starts in the private folder.
  std::unique_ptr<Proc> start(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {"PATH=/usr/bin:/bin"}) {
    return std::make_unique<Proc>(dir_ / program, args, env, dir_);
  }

  testing::TempDir temp_{"tessari-standins"};
  fs::path dir_ = temp_.path();
};

const std::vector<std::string> encoder_args{"-hide_banner", "-encoders", "-loglevel", "error"};

// The desktop's reading of the listing: first word begins with V, second word is h264_nvenc.
bool lists_nvenc(const std::string& out) {
  // Leading spaces are skipped by >>, so a line " V....D h264_nvenc  NVENC" gives the flags
  // "V....D" and the name "h264_nvenc", which counts as a match.
  for (const auto& line : lines_of(out)) {
    std::stringstream words(line);
    std::string flags, name;
    if (words >> flags >> name && flags.starts_with("V") && name == "h264_nvenc") return true;
  }
  return false;
}

// Cases: no control file gives the default listing without nvenc and exit 0. "nvenc" adds it.
// "exit_code" changes only the exit status. "listing": false prints nothing at all.
TEST_F(StandinsTest, FfmpegListsEncodersWithOrWithoutNvencAsScripted) {
  struct Case {
    json control;
    bool nvenc;
    bool empty;
    int code;
  } cases[] = {
      {nullptr, false, false, 0},
      {{{"nvenc", true}}, true, false, 0},
      {{{"nvenc", true}, {"exit_code", 1}}, true, false, 1},
      {{{"listing", false}, {"exit_code", 69}}, false, true, 69},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control.dump());
    // Removed before every case, so a control file left by the previous case cannot script this
    // run. The null case depends on there being none.
    fs::remove(dir_ / "ffmpeg.control.json");
    if (!c.control.is_null()) control("ffmpeg", c.control);
    auto p = start("ffmpeg.exe", encoder_args);
    EXPECT_EQ(p->wait(5000), c.code);
    EXPECT_EQ(lists_nvenc(p->out()), c.nvenc);
    EXPECT_EQ(p->out().empty(), c.empty);
    if (!c.empty) {
      const auto lines = lines_of(p->out());
      EXPECT_EQ(lines.front(), "Encoders:");
      EXPECT_NE(std::find(lines.begin(), lines.end(), " V..... = Video"), lines.end());
      EXPECT_NE(p->out().find(" V....D libx264              libx264 H.264"), std::string::npos);
    }
  }
  // One record for every run, refused or not, appended across the four cases.
  EXPECT_EQ(records("ffmpeg").size(), 4u);
}

TEST_F(StandinsTest, FfmpegRecordsItsRunAndRefusesOtherCommandLines) {
  // The record lists only the names of environment variables, never their values, in the order the
  // child received them.
  auto p = start("ffmpeg.exe", encoder_args, {"PATH=/usr/bin", "SystemRoot=/tmp/x"});
  ASSERT_EQ(p->wait(5000), 0);
  auto refused = start("ffmpeg.exe", {"-encoders"});
  EXPECT_EQ(refused->wait(5000), 65);
  EXPECT_TRUE(refused->out().empty());

  const auto r = records("ffmpeg");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["program"], "ffmpeg.exe");
  EXPECT_EQ(r[0]["pid"], p->pid());
  EXPECT_EQ(r[0]["ppid"], getpid());
  EXPECT_EQ(r[0]["args"], json(encoder_args));
  EXPECT_EQ(r[0]["env"], json({"PATH", "SystemRoot"}));
  EXPECT_EQ(fs::path(r[0]["cwd"].get<std::string>()), dir_);
  EXPECT_FALSE(r[0].contains("stdin_bytes"));
  EXPECT_EQ(r[1]["args"], json({"-encoders"}));
}

// After a scripted run, each broken control file is tried in turn: text that is not JSON, JSON
// that is not an object, an exit code that is not a number, and an exit code outside what an exit
// status can hold. Each one must end the run with code 70 and a stderr message prefixed by the
// program name.
TEST_F(StandinsTest, FfprobePrintsScriptedLinesAndABrokenControlFileIsReported) {
  control("ffprobe",
          {{"stdout_lines", {"one", "two"}}, {"stderr_lines", {"bad"}}, {"exit_code", 4}});
  auto p = start("ffprobe.exe", {"-v", "error", "clip.mp4"});
  EXPECT_EQ(p->wait(5000), 4);
  EXPECT_EQ(p->out(), "one\ntwo\n");
  EXPECT_EQ(p->err(), "bad\n");
  EXPECT_EQ(records("ffprobe").at(0)["args"], json({"-v", "error", "clip.mp4"}));

  for (const char* broken : {"{", "[]", R"({"exit_code": "4"})", R"({"exit_code": 300})"}) {
    SCOPED_TRACE(broken);
    std::ofstream(dir_ / "ffprobe.control.json") << broken;
    auto b = start("ffprobe.exe", {});
    EXPECT_EQ(b->wait(5000), 70);
    EXPECT_NE(b->err().find("ffprobe.exe: "), std::string::npos);
  }
}

// --- tessari-server.exe ---

// Sends `request` to 127.0.0.1:port and gives the whole answer, or nothing when refused.
std::optional<std::string> http(int port, const std::string& request) {
  // Connects over IPv4 loopback only. A refused connection gives nullopt, which lets callers tell
  // "nothing listening" apart from an empty answer.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<std::uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    close(fd);
    return std::nullopt;
  }
  // A five-second receive timeout, so a server that keeps the connection open cannot block the
  // read loop forever. In that case the answer holds whatever had arrived.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reads until the server closes the connection, an error occurs or the timeout expires.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  close(fd);
  return answer;
}

// True while `signal`, sent to process `pid`, waits there untaken.
bool signal_pending(pid_t pid, int signal) {
  // Linux /proc status lines show pending signals as hex masks: ShdPnd is the process-wide set and
  // SigPnd the set for the main thread. Signal N is bit N-1, so SIGINT (2) is mask 0x2.
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  const unsigned long long bit = 1ULL << (signal - 1);
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) {
      // substr(7) skips the seven-character label, and stoull skips the tab before the hex digits.
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
    }
  }
  return false;
}

// The S3 key value is here only so the tests can check that it never shows up in records or
// output.
std::vector<std::string> server_env(int port) {
  return {"PATH=/usr/bin", "TESSARI_LISTEN=127.0.0.1:" + std::to_string(port),
          "S3_SECRET_KEY=secret-key-value-9f8e7d", "STORAGE_BACKEND=s3"};
}

TEST_F(StandinsTest, ServerListensOnTessariListenAndAnswersGetRoot) {
  const int port = free_port();
  auto p = start("tessari-server.exe", {"serve"}, server_env(port));
  const std::string listening = "listening on 127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(p->wait_for_out(listening, 5000)) << p->err();

  const auto root = http(port, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->starts_with("HTTP/1.1 200 OK\r\n")) << *root;
  EXPECT_TRUE(root->ends_with("\r\n\r\ntessari-server stand-in\n")) << *root;
  const auto other = http(port, "GET /api HTTP/1.1\r\nHost: localhost\r\n\r\n");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->starts_with("HTTP/1.1 404 ")) << *other;

  // SIGINT with no control file is a clean stop with exit code 0.
  kill(p->pid(), SIGINT);
  EXPECT_EQ(p->wait(5000), 0);
  const auto r = records("tessari-server");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["args"], json({"serve"}));
  EXPECT_EQ(r[0]["env"], json({"PATH", "TESSARI_LISTEN", "S3_SECRET_KEY", "STORAGE_BACKEND"}));
  const std::string everything =
      read_file(dir_ / "tessari-server.record.jsonl") + p->out() + p->err();
  EXPECT_EQ(everything.find("secret-key-value-9f8e7d"), std::string::npos);
}

// The stop delay is scaled like the other timeouts. The same value is later used as the lower
// bound on how long the server took to exit after SIGINT.
TEST_F(StandinsTest, ServerStopsOnSigintAfterTheScriptedDelay) {
  // Long enough for the request below on a busy machine.
  const auto delay = patient(std::chrono::milliseconds(2000)).count();
  control("tessari-server", {{"serve",
                              {{"stop_delay_ms", delay},
                               {"exit_code", 7},
                               {"stdout_lines", {"hello"}},
                               {"stderr_lines", {"warn: one", "warn: two"}}}}});
  const int port = free_port();
  auto p = start("tessari-server.exe", {"serve"}, server_env(port));
  ASSERT_TRUE(p->wait_for_out("listening on", 5000)) << p->err();
  const auto sent = now_ms();
  kill(p->pid(), SIGINT);
  ASSERT_TRUE(eventually([&] { return !signal_pending(p->pid(), SIGINT); }))
      << "the server never took the SIGINT";
  const auto answer = http(port, "GET / HTTP/1.0\r\n\r\n");  // still serving while it stops
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ends_with("\r\n\r\ntessari-server stand-in\n")) << *answer;
  EXPECT_TRUE(p->running());
  EXPECT_EQ(p->wait(10000), 7);
  EXPECT_GE(now_ms() - sent, delay);
  // starts_with: the scripted stdout line comes before the listening line.
  EXPECT_TRUE(p->out().starts_with("hello\n"));
  EXPECT_EQ(p->err(), "warn: one\nwarn: two\n");
}

TEST_F(StandinsTest, ServerIgnoresSigintWhenScriptedAndEndsOnSigterm) {
  control("tessari-server", {{"serve", {{"on_sigint", "ignore"}}}});
  const int port = free_port();
  auto p = start("tessari-server.exe", {"serve"}, server_env(port));
  ASSERT_TRUE(p->wait_for_out("listening on", 5000)) << p->err();
  // Two interrupts check that a repeated SIGINT is ignored too, and not just the first one.
  kill(p->pid(), SIGINT);
  kill(p->pid(), SIGINT);
  ASSERT_TRUE(eventually([&] { return !signal_pending(p->pid(), SIGINT); }))
      << "the server never took the SIGINTs";
  // A request made after the interrupts were taken is still answered.
  const auto answer = http(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ends_with("\r\n\r\ntessari-server stand-in\n")) << *answer;
  EXPECT_TRUE(p->running());
  kill(p->pid(), SIGTERM);
  // Reported as 128 + 15 = 143, as the signal mapping in Proc::wait gives for a death by SIGTERM.
  EXPECT_EQ(p->wait(5000), 128 + SIGTERM);
}

// One free port serves both scripted cases, since neither of them actually listens on it.
TEST_F(StandinsTest, ServerCrashesOrFailsToBindAsScripted) {
  const int port = free_port();
  struct Case {
    json serve;
    int code;
    std::string err;
  } cases[] = {
      {{{"crash_exit_code", 3}, {"stderr_lines", {"panic: scripted"}}}, 3, "panic: scripted\n"},
      {{{"bind_fail", true}, {"bind_fail_exit_code", 9}},
       9,
       "tessari-server.exe: could not listen on 127.0.0.1:" + std::to_string(port) +
           ": the control file says so\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serve.dump());
    control("tessari-server", {{"serve", c.serve}});
    auto p = start("tessari-server.exe", {"serve"}, server_env(port));
    EXPECT_EQ(p->wait(5000), c.code);
    EXPECT_EQ(p->err(), c.err);
    EXPECT_EQ(p->out().find("listening"), std::string::npos);
  }

  // A port that another program holds.
  fs::remove(dir_ / "tessari-server.control.json");
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof sin;
  getsockname(holder, reinterpret_cast<sockaddr*>(&sin), &len);
  auto busy = start("tessari-server.exe", {"serve"}, server_env(ntohs(sin.sin_port)));
  EXPECT_EQ(busy->wait(5000), 1);
  EXPECT_NE(busy->err().find("Address already in use (os error 98)"), std::string::npos);
  close(holder);
}

// Every usage error exits with 65. A host name such as localhost is not accepted as an address,
// and 70000 is above the highest port, 65535. Each refused run is still recorded, as the final
// count checks.
TEST_F(StandinsTest, ServerRefusesAMissingCommandOrListenAddress) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  } cases[] = {
      {{}, {"PATH=/usr/bin"}, "no command given"},
      {{"launch"}, {"PATH=/usr/bin"}, "unknown command: launch"},
      {{"admin", "stats"}, {"PATH=/usr/bin"}, "not an admin command line the stand-in knows"},
      {{"serve", "--port"}, server_env(1234), "serve takes no arguments"},
      {{"serve"}, {"PATH=/usr/bin"}, "TESSARI_LISTEN is not set"},
      {{"serve"}, {"TESSARI_LISTEN=localhost:80"}, "TESSARI_LISTEN is not an address and port"},
      {{"serve"}, {"TESSARI_LISTEN=127.0.0.1:70000"}, "TESSARI_LISTEN is not an address and port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto p = start("tessari-server.exe", c.args, c.env);
    EXPECT_EQ(p->wait(5000), 65);
    EXPECT_NE(p->err().find(c.err), std::string::npos) << p->err();
  }
  EXPECT_EQ(records("tessari-server").size(), std::size(cases));
}

TEST_F(StandinsTest, ServerKeepsItsAccountBookAcrossAdminRuns) {
  // Seeds the account book with a single account, "owner". Later runs see the changes made by
  // earlier ones, so the order of the steps matters.
  control("tessari-server", {{"admin", {{"users", {{"accounts", {{{"name", "owner"}}}}}}}}});
  const std::string id = "123456789012345678";
  struct Step {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  } steps[] = {
      {{"admin", "users", "link", "ghost", id}, 1, "", "no such account: ghost\n"},
      {{"admin", "users", "link", "owner", "12345"}, 1, "", "not a Discord user id\n"},
      {{"admin", "bot", "bind", "123456789012345", "owner", "--person", "--no-register"},
       1,
       "",
       "link a Discord user to owner first\n"},
      {{"admin", "users", "link", "owner", id}, 0, "linked owner to Discord user " + id + "\n", ""},
      {{"admin", "users"},
       0,
       "accounts: 1\nuser owner            clips=0 collections=0 tokens=0 discord=" + id +
           " created=2025-01-01T00:00:00Z\n",
       ""},
      {{"admin", "bot", "bind", "123456789012345", "owner", "--no-register"},
       0,
       "guild 123456789012345 bound to owner\n",
       ""},
      {{"admin", "bot", "bind", "123456789012345", "owner", "--person", "--no-register"},
       0,
       "guild 123456789012345 rebound to owner (just me)\n",
       ""},
      {{"admin", "users", "unlink", "owner"},
       0,
       "owner unlinked from Discord user " + id + "\n",
       ""},
      {{"admin", "users", "unlink", "owner"}, 0, "owner: no Discord link\n", ""},
      // Standard input is empty here: no password.
      {{"admin", "users", "create", "friend"},
       1,
       "",
       "password too short: at least 8 characters\n"},
      {{"admin", "users", "create", "owner"}, 1, "", "account owner already exists\n"},
      // Command lines the desktop never sends.
      {{"admin", "bot", "bind", "123456789012345", "owner"}, 65, "", ""},
      {{"admin", "bot", "bind", "123456789012345", "owner", "--no-register", "--person"},
       65,
       "",
       ""},
      {{"admin", "users", "link", "owner"}, 65, "", ""},
      {{"admin", "users", "unlink"}, 65, "", ""},
  };
  // For exit code 65 (a refused command line) only the exit code and the empty stdout are checked,
  // not the stderr text.
  for (const auto& step : steps) {
    std::string line;
    for (const auto& a : step.args) line += a + " ";
    SCOPED_TRACE(line);
    auto p = start("tessari-server.exe", step.args);
    EXPECT_EQ(p->wait(5000), step.code);
    EXPECT_EQ(p->out(), step.out);
    if (step.code != 65) {
      EXPECT_EQ(p->err(), step.err);
    }
  }
  EXPECT_EQ(records("tessari-server").size(), std::size(steps));
}

// --- tessari-pass-edge.exe and cloudflared.exe ---

class PassEdgeTest : public StandinsTest {
 protected:
  // The state folder must exist beforehand: pointing --state at a folder that does not exist is
  // one of the refused cases.
  void SetUp() override {
    StandinsTest::SetUp();
    fs::create_directory(dir_ / "state");
  }
  // Twelve entries in six flag/value pairs. The values sit at the odd indexes 1, 3, 5, 7, 9 and
  // 11, which the refusal cases below replace.
  std::vector<std::string> args() const {
    return {"--state",         (dir_ / "state").string(),
            "--cloudflared",   (dir_ / "cloudflared.exe").string(),
            "--app",           "http://127.0.0.1:8470",
            "--listen-verify", "127.0.0.1:8081",
            "--listen-proxy",  "127.0.0.1:8082",
            "--log",           "json"};
  }
  std::vector<std::string> env(const std::string& token = pass_token) const {
    return {"PATH=/usr/bin", "SystemRoot=/tmp", "TESSARI_PASS_TOKEN=" + token};
  }
  // Every byte the run left behind: outputs, records and the state folder.
  std::string everything(const Proc& p) {
    std::string all = p.out() + p.err();
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.is_regular_file() && e.path().extension() != ".exe") all += read_file(e.path());
    }
    return all;
  }
};

// kill with signal 0 only probes. ESRCH means no such process exists any more, not even as an
// unreaped zombie.
bool process_gone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

TEST_F(PassEdgeTest, RefusesAnyOtherCommandLine) {
  auto with = [&](std::size_t i, const std::string& v) {
    auto a = args();
    a[i] = v;
    return a;
  };
  auto without_last_pair = args();
  // Twelve entries become ten, which drops the "--log json" pair.
  without_last_pair.resize(10);
  auto extra = args();
  extra.push_back("--verbose");
  auto swapped = args();
  // Swaps the --state pair with the --cloudflared pair: both are valid pairs, but in the wrong
  // order.
  std::swap(swapped[0], swapped[2]);
  std::swap(swapped[1], swapped[3]);
  const std::vector<std::vector<std::string>> cases{
      {},
      without_last_pair,
      extra,
      swapped,
      with(1, (dir_ / "no-such-folder").string()),
      with(5, "http://localhost:8470"),
      with(5, "http://127.0.0.1:0"),
      with(5, "http://127.0.0.1:84x0"),
      with(7, "127.0.0.1:9081"),
      with(9, "0.0.0.0:8082"),
      with(11, "text"),
      with(11, pass_token),  // a misplaced secret is refused and not repeated
  };
  for (const auto& a : cases) {
    SCOPED_TRACE(::testing::PrintToString(a));
    auto p = start("tessari-pass-edge.exe", a, env());
    EXPECT_EQ(p->wait(5000), 65);
    EXPECT_TRUE(p->err().starts_with("tessari-pass-edge.exe: ")) << p->err();
    EXPECT_EQ(p->err().find(pass_token), std::string::npos);
    EXPECT_TRUE(p->out().empty());
  }
  // A refused command line must leave no credential and never start the tunnel program.
  EXPECT_FALSE(fs::exists(dir_ / "state" / "credential.json"));
  EXPECT_FALSE(fs::exists(dir_ / "cloudflared.record.jsonl"));
  EXPECT_EQ(records("tessari-pass-edge").size(), cases.size());
}

TEST_F(PassEdgeTest, RefusesAMissingOrMisshapenToken) {
  const std::string misshapen = "tsx_Kq3v9ZtR0aLm7WxYb2Nc5Hd8";
  struct Case {
    std::vector<std::string> env;
    std::string err;
  } cases[] = {
      {{"PATH=/usr/bin"}, "TESSARI_PASS_TOKEN is not set"},
      {env(""), "TESSARI_PASS_TOKEN is not set"},
      {env(misshapen), "does not begin with tsp_"},
  };
  for (const auto& c : cases) {
    auto p = start("tessari-pass-edge.exe", args(), c.env);
    EXPECT_EQ(p->wait(5000), 65);
    EXPECT_NE(p->err().find(c.err), std::string::npos) << p->err();
    // The misshapen token must not be echoed in any output, record or state file.
    EXPECT_EQ(everything(*p).find(misshapen), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir_ / "state" / "credential.json"));
  EXPECT_FALSE(fs::exists(dir_ / "cloudflared.record.jsonl"));
}

TEST_F(PassEdgeTest, RunsTheScriptWithCloudflaredAndExitsWithTheScriptedVerdict) {
  const json credential = {
      {"received_at", 1700000000},
      {"response", {{"substrate", "cf"}, {"issued_at", 1700000001}, {"name", "my-box"}}}};
  for (int code : {2, 3, 64}) {
    SCOPED_TRACE(code);
    // State and the tunnel record are reset for each exit code, so each round checks a fresh
    // credential and exactly one tunnel start.
    fs::remove_all(dir_ / "state");
    fs::create_directory(dir_ / "state");
    fs::remove(dir_ / "cloudflared.record.jsonl");
    // Structured events are printed as JSON lines on stdout without their delay_ms. "raw" entries
    // are printed unchanged, on stderr when "stream" says so and otherwise on stdout. The largest
    // 64-bit ms value, 18446744073709551615, must come back intact.
    control("tessari-pass-edge",
            {{"credential", credential},
             {"events",
              {{{"event", "attach"}, {"outcome", "ok"}, {"ms", 12}, {"delay_ms", 20}},
               {{"raw", "tunnel: connecting"}, {"stream", "stderr"}},
               {{"event", "child_start"}, {"outcome", "ok"}, {"ms", 0}, {"delay_ms", 20}},
               {{"raw", R"({"event":"verify","outcome":"ok","ms":1,"detail":"x"})"}},
               {{"event", "refresh"}, {"outcome", "revoked"}, {"ms", 18446744073709551615u}}}},
             {"exit_code", code}});
    auto p = start("tessari-pass-edge.exe", args(), env());
    ASSERT_EQ(p->wait(10000), code) << p->err();
    EXPECT_EQ(lines_of(p->out()),
              (std::vector<std::string>{
                  R"({"event":"attach","outcome":"ok","ms":12})",
                  R"({"event":"child_start","outcome":"ok","ms":0})",
                  R"({"event":"verify","outcome":"ok","ms":1,"detail":"x"})",
                  R"({"event":"refresh","outcome":"revoked","ms":18446744073709551615})"}));
    EXPECT_EQ(p->err(), "tunnel: connecting\n");

    const fs::path cred = dir_ / "state" / "credential.json";
    struct stat st {};
    ASSERT_EQ(stat(cred.c_str(), &st), 0);
    // The credential is readable and writable by its owner only, and it is the only file in the
    // state folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(json::parse(read_file(cred)), credential);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "state"), fs::directory_iterator()), 1);

    const auto tunnel = records("cloudflared");
    ASSERT_EQ(tunnel.size(), 1u);
    // The tunnel program is a direct child of the connector. It gets the --cloudflared path as
    // argv[0] and only PATH and SystemRoot: the token is not passed down.
    EXPECT_EQ(tunnel[0]["ppid"], p->pid());
    EXPECT_EQ(tunnel[0]["argv0"], (dir_ / "cloudflared.exe").string());
    EXPECT_EQ(tunnel[0]["env"], json({"PATH", "SystemRoot"}));
    // The tunnel process must be gone once the connector has exited.
    EXPECT_TRUE(process_gone(tunnel[0]["pid"].get<pid_t>()));
    EXPECT_EQ(everything(*p).find(pass_token), std::string::npos);
  }
  const auto r = records("tessari-pass-edge");
  // One record for each of the three rounds.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["args"], json(args()));
  EXPECT_EQ(r[0]["env"], json({"PATH", "SystemRoot", "TESSARI_PASS_TOKEN"}));
}

TEST_F(PassEdgeTest, SigintEndsCloudflaredAndTheConnector) {
  control("tessari-pass-edge", {{"signal_exit_code", 0}});
  auto p = start("tessari-pass-edge.exe", args(), env());
  ASSERT_TRUE(p->wait_for_out(R"({"event":"child_start","outcome":"ok","ms":0})", 5000))
      << p->err();
  EXPECT_EQ(lines_of(p->out()).front(), R"({"event":"attach","outcome":"ok","ms":120})");
  const auto name = json::parse(read_file(dir_ / "state" / "credential.json"))["response"]["name"];
  EXPECT_EQ(name, "demo-box");

  // Only the connector gets the signal, so the tunnel process being gone afterwards shows that the
  // connector ended it itself.
  kill(p->pid(), SIGINT);  // the connector only, not its process group
  EXPECT_EQ(p->wait(5000), 0);
  const auto tunnel = records("cloudflared");
  ASSERT_EQ(tunnel.size(), 1u);
  EXPECT_TRUE(process_gone(tunnel[0]["pid"].get<pid_t>()));
  EXPECT_EQ(everything(*p).find(pass_token), std::string::npos);
}

TEST_F(PassEdgeTest, ReportsTheEndOfCloudflaredAsAnEventLine) {
  control("tessari-pass-edge", {{"events", json::array()}});
  auto p = start("tessari-pass-edge.exe", args(), env());
  // Waits for a complete record line before parsing, because the tunnel process may still be
  // writing it.
  ASSERT_TRUE(eventually([&] {
    return read_file(dir_ / "cloudflared.record.jsonl").ends_with("\n");
  })) << "cloudflared never wrote its record";
  const auto tunnel = records("cloudflared");
  ASSERT_EQ(tunnel.size(), 1u);
  kill(tunnel[0]["pid"].get<pid_t>(), SIGKILL);
  // The connector reports the tunnel's end as an event line and keeps running instead of exiting
  // with it.
  ASSERT_TRUE(p->wait_for_out(R"({"event":"child_exit","outcome":"exited","ms":)", 5000));
  EXPECT_TRUE(p->running());
  kill(p->pid(), SIGTERM);
  EXPECT_EQ(p->wait(5000), 0);
}

}  // namespace
}  // namespace tessari::standin_test
