// The common main of the stand-ins.
#include "tools/standins/support/standin.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "tools/standins/support/lines.hpp"
#include "tools/standins/support/record.hpp"
#include "tools/standins/support/self_path.hpp"

namespace tessari::standin {

std::vector<std::string> Standin::args() const {
  std::vector<std::string> out;
  // Starting at 1 leaves out argv[0], the program path, so a run with argc 1 gives an empty list.
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

void Standin::record(std::optional<std::size_t> stdin_bytes) const {
  RunRecord r = current_run(program(), argc, argv);
  r.stdin_bytes = stdin_bytes;
  if (auto s = append_record(folder, name, r); !s) complain(s.error());
}

void Standin::complain(std::string_view message) const {
  err_line(program() + ": " + std::string(message));
}

int standin_main(std::string_view name, int argc, char** argv, int (*body)(Standin&)) {
  // With SIGPIPE ignored, a write to a closed pipe fails with an error return instead of ending
  // the process before its exit code is chosen.
  signal(SIGPIPE, SIG_IGN);
  Standin s;
  s.name = std::string(name);
  s.argc = argc;
  s.argv = argv;
  try {
    auto folder = own_folder();
    if (!folder) {
      s.complain(folder.error());
      return broken_exit_code;
    }
    s.folder = *folder;
    s.control = load_control(s.folder, s.name);
    // A ControlError or other exception thrown by load_control or by `body` is caught below,
    // reported as one line, and the run ends with broken_exit_code.
    return body(s);
  } catch (const ControlError& e) {
    s.complain(e.what());
  } catch (const std::exception& e) {
    s.complain(std::string("failed: ") + e.what());
  }
  return broken_exit_code;
}

std::size_t drain_stdin() {
  std::size_t total = 0;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    // A read cut short by a signal is retried; end of input (0) or any other error stops the loop,
    // so the count then covers only the bytes read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return total;
}

}  // namespace tessari::standin
