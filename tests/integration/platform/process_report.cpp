// A program that reports what it was started with, from inside, once it runs: its pid, parent,
// session, descriptors, blocked and ignored signals (the kernel's view) and environment. It
// writes them to the file named by its one argument in one step (a rename), then waits to be
// ended. Usage: process_report <file>
//
// The report: lines "pid N", "parent N", "session N", "fd N TARGET" for each descriptor,
// "blocked HEX", "ignored HEX", then "environment" and the entries, each ended by a NUL.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

std::string status_field(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":"))
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string file = argv[1];
  std::ostringstream out;
  out << "pid " << ::getpid() << "\nparent " << ::getppid() << "\nsession " << ::getsid(0) << "\n";

  // The descriptors, but the one that lists them.
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return 1;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || std::stoi(name) == own) continue;
    char target[4096];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof(target) - 1);
    out << "fd " << name << " " << std::string(target, length > 0 ? length : 0) << "\n";
  }
  ::closedir(folder);

  std::ifstream status_file("/proc/self/status");
  const std::string status{std::istreambuf_iterator<char>(status_file), {}};
  out << "blocked " << status_field(status, "SigBlk") << "\nignored "
      << status_field(status, "SigIgn") << "\nenvironment\n";
  for (char** entry = environ; *entry != nullptr; ++entry) out << *entry << '\0';

  const std::string partial = file + ".part";
  {
    std::ofstream report(partial, std::ios::binary);
    report << out.str();
    if (!report.flush()) return 1;
  }
  if (std::rename(partial.c_str(), file.c_str()) != 0) return 1;
  for (;;) ::pause();
}
