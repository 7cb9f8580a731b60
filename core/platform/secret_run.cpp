// run_hidden_secret: one poll loop over both outputs; standard output goes straight from a
// wiped stack buffer into the SecretString.
#include "core/platform/secret_run.hpp"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/os_error.hpp"
#include "core/platform/hidden_runs.hpp"
#include "core/platform/job.hpp"
#include "core/platform/launcher.hpp"
#include "core/text/unicode.hpp"

namespace tessari::platform {
namespace {

constexpr std::size_t stderr_kept = 64 * 1024;

// Zeroes the stack buffer however the loop ends.
struct WipedBuffer {
  char bytes[8192];
  ~WipedBuffer() { explicit_bzero(bytes, sizeof bytes); }
};

}  // namespace

Result<SecretOutput> run_hidden_secret(const std::filesystem::path& program,
                                       const std::vector<std::string>& args, const EnvMap& env,
                                       std::size_t limit, HiddenRuns* runs) {
  auto started = launch_piped_in_job(program, args, env, false);
  if (!started) return err(std::move(started.error()));
  Launched& child = *started;
  std::optional<HiddenRunEntry> listed(std::in_place, runs, child.process);

  SecretOutput output;
  std::string err_bytes;
  Status failure;
  WipedBuffer buffer;
  while (child.stdout_read.valid() || child.stderr_read.valid()) {
    pollfd fds[2];
    UniqueFd* owners[2];
    nfds_t count = 0;
    for (UniqueFd* fd : {&child.stdout_read, &child.stderr_read}) {
      if (!fd->valid()) continue;
      fds[count] = {fd->get(), POLLIN, 0};
      owners[count++] = fd;
    }
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      failure = err(last_os_error_text());
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.bytes, sizeof buffer.bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) failure = err(last_os_error_text());
        owners[i]->reset();
        continue;
      }
      const auto size = static_cast<std::size_t>(n);
      if (owners[i] == &child.stderr_read) {
        if (err_bytes.size() < stderr_kept) {
          err_bytes.append(buffer.bytes, std::min(size, stderr_kept - err_bytes.size()));
        }
        continue;
      }
      if (output.over_limit) continue;
      if (output.stdout.size() + size > limit) {
        output.over_limit = true;
        output.stdout.clear();
        // The whole group: a grandchild may be the one writing.
        (void)child.process.signal_group(SIGKILL);
        (void)child.process.terminate();
        continue;
      }
      output.stdout.append(std::string_view(buffer.bytes, size));
    }
  }
  child.stdout_read.reset();
  child.stderr_read.reset();
  child.process.await_end();
  listed.reset();
  const int code = child.process.wait();
  if (!failure) return err(std::move(failure.error()));
  if (code == -1) {
    auto check = child.process.poll_exit();
    if (!check) return err(std::move(check.error()));
  }
  output.stderr = text::to_valid_utf8(err_bytes);
  output.code = code;
  return output;
}

}  // namespace tessari::platform
