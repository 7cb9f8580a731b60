// run_window_host: the window system check, the application object, the host, the setup step and
// the event loop.
#include "src/host/window_host.hpp"

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/exec_self.hpp"
#include "src/host/qt_host.hpp"
#include "src/host/window_config.hpp"
#include "src/host/window_system_check.hpp"

namespace tessari::host {

Result<int> run_window_host(EngineArguments& engine_arguments, HostSetup setup) {
  int& argc = engine_arguments.argc();
  char** argv = engine_arguments.argv();
  if (auto display = check_display(argc, argv, [](const char* name) { return std::getenv(name); });
      !display) {
    return err(display.error());
  }
  // A restart runs the program again as it was started; the application object may take some
  // of the arguments away.
  std::vector<std::string> arguments(argv, argv + argc);

  std::optional<QApplication> application;
  {
    WindowSystemGuard guard([&setup](std::string_view reason) {
      if (setup.could_not_start) setup.could_not_start(reason);
    });
    application.emplace(argc, argv);
  }
  QApplication::setApplicationName(QString::fromUtf8(product_name));
  QApplication::setQuitOnLastWindowClosed(false);

  QtHostOptions options;
  options.shared = setup.shared;
  options.on_menu = setup.on_menu;
  options.on_update_window_closed = setup.on_update_window_closed;
  if (auto program = platform::own_executable(); program) {
    options.program = *program;
    options.arguments = std::move(arguments);
  }
  options.dialogs = std::move(setup.dialogs);
  options.hand_engine_switches = [&engine_arguments](std::optional<bool> dark) {
    engine_arguments.hand_to_engine(dark);
  };
  // Background threads are never joined and may call the host after the loop has ended, so the
  // host outlives the loop: it is shut down, not destroyed.
  auto* host = new QtHost(std::move(options));
  if (setup.make_dispatcher) host->set_dispatcher(setup.make_dispatcher(*host));

  std::optional<std::string> setup_error;
  QTimer::singleShot(0, &*application, [&] {
    if (!setup.setup) return;
    Status status = err("the setup step failed");
    try {
      status = setup.setup(*host);
    } catch (const std::exception& e) {
      status = err(std::string("the setup step failed: ") + e.what());
    } catch (...) {
    }
    if (!status) {
      setup_error = status.error();
      QCoreApplication::exit(1);
    }
  });

  const int code = QApplication::exec();
  host->shut_down();
  if (setup_error) return err(*setup_error);
  return code;
}

}  // namespace tessari::host
