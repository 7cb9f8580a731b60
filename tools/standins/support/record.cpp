// Record lines, written with O_APPEND so that concurrent runs never interleave.
#include "tools/standins/support/record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/os_error.hpp"
#include "core/text/unicode.hpp"

// The POSIX process environment, as "NAME=value" strings ending with a null pointer.
extern char** environ;

namespace tessari::standin {

std::vector<std::string> env_names() {
  std::vector<std::string> names;
  // The name is the text before the first '=', e.g. "PATH=/usr/bin" gives "PATH". environ itself
  // is checked for null too.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (eq == nullptr) continue;
    names.emplace_back(*entry, static_cast<std::size_t>(eq - *entry));
  }
  return names;
}

RunRecord current_run(std::string_view program, int argc, char** argv) {
  RunRecord r;
  r.program = std::string(program);
  r.pid = getpid();
  r.ppid = getppid();
  // argv0 stays empty when argc is 0.
  if (argc > 0) r.argv0 = argv[0];
  for (int i = 1; i < argc; ++i) r.args.emplace_back(argv[i]);
  r.env_names = env_names();
  // If getcwd fails, for a longer path or a removed folder, cwd stays empty. The resize trims the
  // buffer at its terminating NUL.
  std::string cwd(4096, '\0');
  if (getcwd(cwd.data(), cwd.size()) != nullptr) {
    cwd.resize(std::strlen(cwd.c_str()));
    r.cwd = std::move(cwd);
  }
  return r;
}

std::filesystem::path record_path(const std::filesystem::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".record.jsonl");
}

std::string record_line(const RunRecord& record) {
  // Outside text may be any bytes; the record stays valid JSON.
  auto texts = [](const std::vector<std::string>& in) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& s : in) out.push_back(text::to_valid_utf8(s));
    return out;
  };
  // ordered_json keeps insertion order, so every line lists program, pid and ppid first.
  nlohmann::ordered_json j;
  j["program"] = record.program;
  j["pid"] = record.pid;
  j["ppid"] = record.ppid;
  j["argv0"] = text::to_valid_utf8(record.argv0);
  j["args"] = texts(record.args);
  j["env"] = texts(record.env_names);
  j["cwd"] = text::to_valid_utf8(record.cwd);
  if (record.stdin_bytes) j["stdin_bytes"] = *record.stdin_bytes;
  return j.dump();
}

Status append_record(const std::filesystem::path& folder, std::string_view name,
                     const RunRecord& record) {
  const auto path = record_path(folder, name);
  const std::string line = record_line(record) + "\n";
  // With O_APPEND each write lands at the current end of the file, even with other runs appending.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return err("could not open " + path.string() + ": " + last_os_error_text());
  ssize_t n;
  do {
    // The whole line goes in one write call. EINTR is retried, and errno is saved before close can
    // change it.
    n = write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  const int e = errno;
  close(fd);
  if (n < 0) return err("could not write " + path.string() + ": " + os_error_text(e));
  // A partial write is reported rather than finished, since a second write could land after
  // another run's line.
  if (static_cast<std::size_t>(n) != line.size()) return err("short write to " + path.string());
  return {};
}

}  // namespace tessari::standin
