// A program for the process tests: a window host whose end or restart is asked for from a thread
// other than the GUI thread. Usage: host_process_probe <folder> exit|restart [more arguments]
// Each start appends "start <pid> <guard> <arguments>" to <folder>/record, where <guard> says
// whether it got the single-instance guard kept in <folder>/guard; the tray icon's deletion adds
// "tray gone on the GUI thread" (or "... on another thread"). A second start ends at once with 0.
#include <unistd.h>

#include <QApplication>
#include <QObject>
#include <QSystemTrayIcon>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/exec_self.hpp"
#include "core/platform/quit_event.hpp"
#include "src/host/qt_host.hpp"

namespace {

void record(const std::filesystem::path& folder, const std::string& line) {
  std::ofstream(folder / "record", std::ios::app) << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessari;
  if (argc < 3) return 2;
  const std::filesystem::path folder = argv[1];
  const std::string mode = argv[2];
  const std::vector<std::string> arguments(argv, argv + argc);
  const bool first = !std::filesystem::exists(folder / "record");

  auto guard = platform::create_quit_event(folder / "guard");
  std::string line =
      "start " + std::to_string(::getpid()) + " " +
      (guard.outcome == platform::QuitEventCreate::Outcome::created ? "guard" : "no-guard");
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  record(folder, line);
  if (!first) return 0;

  QApplication application(argc, argv);
  host::QtHostOptions options;
  if (auto program = platform::own_executable(); program) options.program = *program;
  options.arguments = arguments;
  // Never destroyed: the process ends in exit_process or restart_process.
  auto* host = new host::QtHost(options);
  QObject::connect(host->qt_tray().icon(), &QObject::destroyed, [&folder, &application] {
    record(folder, QThread::currentThread() == application.thread()
                       ? "tray gone on the GUI thread"
                       : "tray gone on another thread");
  });
  std::thread([host, mode] {
    if (mode == "exit") {
      host->exit_process(3);
    } else {
      host->restart_process();
    }
  }).detach();
  return QApplication::exec();
}
