// The tests' hooks of the desktop program.
#include "hooks/test_hooks.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "support/heap_in_use.hpp"

namespace tessari::test_hooks {

std::optional<std::string> loopback_host(std::string_view value) {
  for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!value.starts_with(host) || value.substr(host.size()).substr(0, 1) != ":") continue;
    const std::string_view port = value.substr(host.size() + 1);
    // Capping the port at five digits keeps the number from overflowing before the range check.
    // Once a prefix matched, any non-digit after the colon refuses the whole value. For example,
    // "localhost:8443" passes, while "localhost:0" and "localhost:70000" do not.
    if (port.empty() || port.size() > 5) return std::nullopt;
    unsigned number = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number < 1 || number > 65535) return std::nullopt;
    // Returns the value as given, host and port together.
    return std::string(value);
  }
  return std::nullopt;
}

// The CA only has to be non-empty, while both hosts must pass loopback_host. Nothing is written
// until all three pass, so hosts changes entirely or not at all.
void point_providers_at_test_hosts(ProviderHosts& hosts, const Lookup& env) {
  const char* ca = env("TESSARI_TEST_PROVIDER_CA");
  const char* cloudflare = env("TESSARI_TEST_CLOUDFLARE_HOST");
  const char* backblaze = env("TESSARI_TEST_BACKBLAZE_HOST");
  if (ca == nullptr || *ca == '\0' || cloudflare == nullptr || backblaze == nullptr) return;
  auto cloudflare_host = loopback_host(cloudflare);
  auto backblaze_host = loopback_host(backblaze);
  if (!cloudflare_host || !backblaze_host) return;
  hosts.ca_file = std::filesystem::path(ca);
  hosts.cloudflare_api = std::move(*cloudflare_host);
  hosts.backblaze_api = std::move(*backblaze_host);
}

std::optional<std::filesystem::path> answer_from_file(const std::filesystem::path& file,
                                                      const std::filesystem::path& start,
                                                      const std::string& asked) {
  // The question is appended before the answer is read, even when the answer file is missing, so a
  // test sees every dialog shown and its start folder. The append stream closes at the end of this
  // statement.
  std::ofstream(file.native() + ".asked", std::ios::app) << asked << '\t' << start.native() << '\n';
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string answer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only one trailing newline is dropped, so a file holding just "\n" counts as a cancel.
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  if (answer.empty()) return std::nullopt;
  return std::filesystem::path(answer);
}

// Each dialog is replaced only when its variable is set and non-empty. The file path is captured
// by value, so the dialog keeps it after this returns.
host::DialogAnswers scripted_dialogs(const Lookup& env) {
  host::DialogAnswers answers;
  if (const char* picker = env("TESSARI_TEST_PICKER"); picker != nullptr && *picker != '\0') {
    answers.folder = [file = std::filesystem::path(picker)](const std::filesystem::path& start,
                                                            const std::string& title) {
      return answer_from_file(file, start, title);
    };
  }
  if (const char* save = env("TESSARI_TEST_SAVE"); save != nullptr && *save != '\0') {
    answers.save = [file = std::filesystem::path(save)](
                       const std::filesystem::path& start, const std::string& file_name,
                       const std::string& title, const std::string& filter) {
      // Title, file name and filter are joined by tabs, so each .asked line for a save holds four
      // tab-separated fields, the start folder last.
      return answer_from_file(file, start, title + "\t" + file_name + "\t" + filter);
    };
  }
  return answers;
}

ProgramHooks program_hooks() {
  // The dialog variables are read once, inside scripted_dialogs. The provider variables are read
  // only when the program calls the provider hook.
  const Lookup env = [](const char* name) { return std::getenv(name); };
  ProgramHooks hooks;
  hooks.provider_hosts = [env](ProviderHosts& hosts) { point_providers_at_test_hosts(hosts, env); };
  hooks.dialogs = scripted_dialogs(env);
  return hooks;
}

void serve_heap_in_use(const Lookup& env) {
  const char* path = env("TESSARI_TEST_HEAP_SOCKET");
  if (path == nullptr || *path == '\0') return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that does not fit sun_path with its terminating zero means no server at all, never a
  // shortened path. Past this check the strcpy stays in bounds.
  if (std::strlen(path) >= sizeof(address.sun_path)) return;
  std::strcpy(address.sun_path, path);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return;
  // bind fails when something already exists at the path, so a second start given the same path
  // serves nothing.
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 4) != 0) {
    close(listener);
    return;
  }
  // Lives as long as the process.
  std::thread([listener] {
    // Connections are served one at a time for as long as the process runs. An interrupted or
    // aborted accept is retried, and any other error ends the thread.
    for (;;) {
      const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      // Each peer gets a single reply: the heap in use in decimal and a newline. MSG_NOSIGNAL
      // keeps a peer that already closed from raising SIGPIPE, and a failed send is ignored.
      const std::string answer = std::to_string(testing::heap_in_use()) + "\n";
      (void)send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(peer);
    }
  }).detach();
}

}  // namespace tessari::test_hooks
