// run_hidden and run_hidden_with_input: one poll loop feeds standard input and drains both
// outputs, so that no pipe that fills up can stall the program.
#include "core/platform/hidden_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "core/os_error.hpp"
#include "core/platform/hidden_runs.hpp"
#include "core/platform/job.hpp"
#include "core/platform/launcher.hpp"
#include "core/text/unicode.hpp"

namespace tessari::platform {
namespace {

Result<Output> run(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const EnvMap& env, const SecretString* input, HiddenRuns* runs) {
  auto started = launch_piped_in_job(program, args, env, input != nullptr);
  if (!started) return err(std::move(started.error()));
  Launched& child = *started;
  std::optional<HiddenRunEntry> listed(std::in_place, runs, child.process);

  std::string_view to_write = input ? input->expose() : std::string_view();
  if (child.stdin_write.valid()) {
    if (to_write.empty()) {
      child.stdin_write.reset();
    } else {
      fcntl(child.stdin_write.get(), F_SETFL, fcntl(child.stdin_write.get(), F_GETFL) | O_NONBLOCK);
    }
  }

  std::string out_bytes, err_bytes;
  Status failure;
  bool overflow = false;
  char buffer[8192];
  while (child.stdout_read.valid() || child.stderr_read.valid() || child.stdin_write.valid()) {
    pollfd fds[3];
    nfds_t count = 0;
    UniqueFd* owners[3];
    std::string* sinks[3];
    const auto watch = [&](UniqueFd& fd, short events, std::string* sink) {
      if (!fd.valid()) return;
      fds[count] = {fd.get(), events, 0};
      owners[count] = &fd;
      sinks[count] = sink;
      ++count;
    };
    watch(child.stdin_write, POLLOUT, nullptr);
    watch(child.stdout_read, POLLIN, &out_bytes);
    watch(child.stderr_read, POLLIN, &err_bytes);
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      failure = err(last_os_error_text());
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (sinks[i] == nullptr) {
        const ssize_t n = ::write(fds[i].fd, to_write.data(), to_write.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n > 0) to_write.remove_prefix(static_cast<std::size_t>(n));
        // Written whole, or the program no longer reads: its input ends here.
        if (n <= 0 || to_write.empty()) owners[i]->reset();
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = err(last_os_error_text());
        owners[i]->reset();
        continue;
      }
      if (n == 0) {
        owners[i]->reset();
        continue;
      }
      if (sinks[i]->size() + static_cast<std::size_t>(n) > hidden_output_cap) {
        // The whole group: a grandchild may be the one writing.
        (void)child.process.signal_group(SIGKILL);
        (void)child.process.terminate();
        overflow = true;
        break;
      }
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    }
    if (overflow) break;
  }
  child.stdin_write.reset();
  child.stdout_read.reset();
  child.stderr_read.reset();
  child.process.await_end();
  listed.reset();
  const int code = child.process.wait();
  if (overflow) {
    return err(text::to_valid_utf8(program.filename().native()) + " wrote more than " +
               std::to_string(hidden_output_cap >> 20) + " MiB of output, so it was ended");
  }
  if (!failure) return err(std::move(failure.error()));
  if (code == -1) {
    auto check = child.process.poll_exit();
    if (!check) return err(std::move(check.error()));
  }
  return Output{text::to_valid_utf8(out_bytes), text::to_valid_utf8(err_bytes), code};
}

}  // namespace

Result<Output> run_hidden(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const EnvMap& env,
                          HiddenRuns* runs) {
  return run(program, args, env, nullptr, runs);
}

Result<Output> run_hidden_with_input(const std::filesystem::path& program,
                                     const std::vector<std::string>& args, const EnvMap& env,
                                     const SecretString& input, HiddenRuns* runs) {
  return run(program, args, env, &input, runs);
}

}  // namespace tessari::platform
