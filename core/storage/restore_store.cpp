// Restoring from the store.
#include "core/storage/restore_store.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "core/server/admin_client.hpp"
#include "core/server/admin_words.hpp"
#include "core/state/app_ops.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

const std::string_view restore_stop_timed_out =
    "the server did not stop in time; nothing was restored";

namespace {

// Each wait step sleeps this long through jobs.pause, and the stop wait counts in these steps
// rather than in measured time.
constexpr std::uint64_t pause_ms = 250;
constexpr std::uint64_t stop_wait_ms = 60000;

// Ends the restore: the hold-off lifted and the children asked to start.
void start_again(App& app) {
  app.storage.restoring = false;
  start_children(app);
}

}  // namespace

Result<std::string> restore_job(const AdminCommand& server) {
  // Success is any output line that, trimmed, begins with "restored:"; otherwise the first line of
  // stdout becomes the failure sentence.
  auto output = admin::run_admin_output(server, {"admin", "restore", "--from-store", "--yes"});
  if (!output) return err(output.error().text());
  for (const auto line : admin::split_lines(output->stdout)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.size() >= 9 && trimmed.starts_with("restored:")) return std::string("restored");
  }
  return err(checks::AdminError::failed(std::string(admin::first_line(output->stdout)), 0).text());
}

RestoreJobs real_restore_jobs() {
  RestoreJobs jobs;
  jobs.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms)); };
  jobs.restore = restore_job;
  return jobs;
}

Result<std::string> restore_from_store(SharedApp& shared, const RestoreJobs& jobs,
                                       const std::function<std::string(App&)>& answer) {
  std::optional<AdminCommand> server;
  {
    auto app = shared.lock();
    // The restoring flag, set below under the same lock, turns away a second caller until
    // start_again clears it.
    if (app->storage.restoring) return err(std::string("a restore is under way"));
    if (update::installing(app->update) ||
        move_progress(app->storage.move, app->storage.picked_card).kind !=
            MoveProgress::Kind::none) {
      return err(std::string("not now"));
    }
    // The server command is built while the children still run, so a failure here stops nothing
    // and changes no state.
    auto command = admin_command(*app);
    if (!command) return err(std::move(command).error());
    server = std::move(command).value();
    drop_restart(*app);
    stop_children(*app);
    app->storage.restoring = true;
    log_line(*app, "restore: stopping the server for the snapshot");
  }
  for (std::uint64_t waited = 0;; waited += pause_ms) {
    {
      auto app = shared.lock();
      if (stop_ended(app->supervision.stop)) break;
      // With stop_wait_ms at 60000 and steps of 250, the check at waited = 60000 is the first to
      // give up, after 240 pauses; the lock is released before each pause so other callers can
      // take it.
      if (waited > stop_wait_ms - 1) {
        start_again(*app);
        log_line(*app, "restore: the server did not stop in time; started again, nothing restored");
        return err(std::string(restore_stop_timed_out));
      }
    }
    jobs.pause();
  }
  // Every outcome, a thrown exception included, ends as a Result here, so restoring is always
  // cleared and the children are always asked to start again below.
  Result<std::string> restored = err(std::string());
  try {
    restored = jobs.restore(*server);
  } catch (const std::exception& e) {
    restored = err(std::string(e.what()));
  } catch (...) {
    restored = err(std::string("the restore could not be run"));
  }
  server.reset();  // the environment's secrets are wiped here
  // The restore itself ran without the lock; it is taken again only to log and start the children.
  auto app = shared.lock();
  if (!restored) {
    log_line(*app, "restore: refused: " + restored.error() + "; starting the server again");
    start_again(*app);
    return err(restored.error());
  }
  log_line(*app, "restore: " + *restored + "; starting the server on it");
  start_again(*app);
  return answer(*app);
}

}  // namespace tessari
