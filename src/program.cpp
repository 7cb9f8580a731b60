// The desktop program: a quit request for a running instance, the single-instance guard,
// start-up (folders, settings, log, GPU probe, App) and the window host's event loop.
#include "src/program.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/config/config.hpp"
#include "core/desktop/setup_step.hpp"
#include "core/desktop/startup.hpp"
#include "core/desktop/tray_menu.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/dispatcher.hpp"
#include "core/ipc/runtime.hpp"
#include "core/logs/app_log.hpp"
#include "core/platform/quit_event.hpp"
#include "core/platform/start_environment.hpp"
#include "core/state/app_ops.hpp"
#include "core/update/update_install.hpp"
#include "src/host/engine_switches.hpp"
#include "src/host/window_host.hpp"

// The App and the pool the page's commands run on live as long as the process; they are held
// here, where they stay reachable (to a leak checker too) once the pool's threads have ended.
tessari::SharedApp* tessari_process_app = nullptr;
tessari::Runtime* tessari_process_runtime = nullptr;

namespace {

using namespace tessari;

int could_not_start(std::string_view error) {
  std::fprintf(stderr, "Tessari could not start: %.*s\n", static_cast<int>(error.size()),
               error.data());
  return 1;
}

bool asks_to_quit(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quit") == 0) return true;
  }
  return false;
}

// How long the end waits for the commands still running.
constexpr std::chrono::milliseconds runtime_end_wait{3000};

// Start-up once the single-instance question is settled: everything up to the end of the event
// loop. Answers the exit code.
int run(host::EngineArguments& arguments, platform::QuitEvent* quit_event,
        const ProgramHooks& hooks) {
  const bool updates_built_in = update_key_built_in();

  auto paths = resolve_paths();
  if (!paths) return could_not_start(paths.error());
  if (auto made = make_app_folders(*paths); !made) return could_not_start(made.error());

  auto config = load_config(paths->config_file);
  if (!config) return could_not_start(config.error().text());

  auto log = logs::open_app_log(paths->logs);
  if (!log) return could_not_start(log.error());
  (void)logs::write_log(*log, "tessari: starting");

  // The GPU probe runs while the keyring and the desktop portal give their first answers.
  auto gpu_probe = start_gpu_probe(*log, paths->app_dir);
  App first = system_app();
  first.config = std::move(config).value();
  first.paths = std::move(paths).value();
  App started = initial_app(
      std::move(first), [&gpu_probe] { return gpu_probe.get(); }, updates_built_in);
  started.log = std::move(log).value();  // the probe has written its line
  if (hooks.provider_hosts) hooks.provider_hosts(started.storage.provider_hosts);

  // The App, and the pool the page's commands run on, live as long as the process: background
  // threads that are never joined use them until it ends.
  auto* shared = tessari_process_app = new SharedApp(std::move(started));
  // The children start before the window host, which takes most of start-up's time.
  const EarlyStart early = start_early(*shared);
  auto* runtime = tessari_process_runtime =
      new Runtime(Runtime::default_threads, [shared](std::string_view what) {
        auto app = shared->lock();
        log_line(*app, "tessari: a command failed: " + std::string(what));
      });

  host::HostSetup setup;
  setup.shared = shared;
  setup.updates_built_in = updates_built_in;
  setup.make_dispatcher = [shared, runtime](GuiHost& gui) -> std::unique_ptr<CommandDispatcher> {
    return std::make_unique<ipc::Dispatcher>(*shared, gui, *runtime, build_ui_state_json);
  };
  setup.setup = [shared, quit_event, early](GuiHost& gui) {
    return setup_app(*shared, gui, quit_event, early);
  };
  setup.on_menu = [shared](GuiHost& gui, const std::string& id) {
    handle_menu_event(*shared, gui, id);
  };
  setup.could_not_start = [](std::string_view error) { could_not_start(error); };
  setup.on_update_window_closed = [shared] {
    auto app = shared->lock();
    update::note_update_window_closed(*app);
  };
  setup.dialogs = hooks.dialogs;

  auto code = host::run_window_host(arguments, std::move(setup));
  // The quit ended every server run, so the slow commands waiting on them end now; none of
  // them may hold the end up for longer.
  (void)runtime->shutdown_within(runtime_end_wait);
  if (!code) return could_not_start(code.error());
  return *code;
}

}  // namespace

namespace tessari {

int run_program(int argc, char** argv, const ProgramHooks& hooks) {
  try {
    // While the process has one thread: the environment as it was started, kept for what the
    // program opens, then the web engine's switches taken out of it.
    platform::keep_start_environment();
    host::EngineArguments arguments(argc, argv);
    if (asks_to_quit(argc, argv)) {
      // Whether or not an instance runs, this start ends here.
      (void)platform::open_and_set_quit_event();
      return 0;
    }

    auto created = platform::create_quit_event();
    if (created.outcome == platform::QuitEventCreate::Outcome::already_exists) {
      // The running instance shows its window when it has no tray to be reached through.
      (void)platform::ask_to_show_window();
      return 0;
    }
    // Held until the process ends: the single-instance guard and the quit watcher's event.
    // Without it this instance runs unguarded and without the watcher.
    const std::unique_ptr<platform::QuitEvent> quit_event = std::move(created.event);

    return run(arguments, quit_event.get(), hooks);
  } catch (const std::exception& e) {
    return could_not_start(e.what());
  } catch (...) {
    return could_not_start("an unknown error");
  }
}

}  // namespace tessari
