// Restoring the database from the store's last snapshot: the children stopped and waited for,
// "admin restore --from-store --yes" run without the lock, the children started again. While
// it runs, starts and restart requests are held off and a second restore is refused.
#pragma once

#include <functional>
#include <string>

#include "core/result.hpp"
#include "core/server/admin_command.hpp"
#include "core/state/app.hpp"

namespace tessari {

// "the server did not stop in time; nothing was restored"
extern const std::string_view restore_stop_timed_out;

// The restore run's answer: "restored", or the sentence of its failure.
Result<std::string> restore_job(const AdminCommand& server);

// The waiting and the run, replaceable in tests.
struct RestoreJobs {
  std::function<void()> pause;  // 250 ms
  std::function<Result<std::string>(const AdminCommand& server)> restore;
};
RestoreJobs real_restore_jobs();

// The page's restore_from_store: `answer` made after the children were asked to start again,
// or the sentence of the refusal or failure.
Result<std::string> restore_from_store(SharedApp& shared, const RestoreJobs& jobs,
                                       const std::function<std::string(App&)>& answer);

}  // namespace tessari
