// Checks of a store with the server's "admin doctor": recording a check of the live store in
// App, the environment for checking a picked bucket, the blocking run of any other server
// command line, and the live store's check behind the page's Check button.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/platform/env.hpp"
#include "core/platform/hidden_run.hpp"
#include "core/result.hpp"
#include "core/server/doctor_report.hpp"
#include "core/state/app.hpp"

namespace tessari {

// "the check produced nothing to read; the log has the whole run"
extern const std::string_view check_read_nothing;

// Records a report of the live store (the caller holds the lock): the check's verdict and
// message, one log line, and the live store's word with its time when the report gives one.
void report_storage_check(App& app, const admin::DoctorReport& report);

// The admin environment of the saved settings pointed at the picked bucket `card`, with the
// next slot's keys; or the sentence of what is missing.
Result<platform::EnvMap> store_env(const Config& config, const Paths& paths,
                                   credentials::CredentialStore& store, const Storage& card,
                                   const platform::EncoderFacts& encoder);

// Runs the server hidden with `args` and `env` (its secret values are wiped once it ran), listed
// in `runs`; the caller holds no lock.
Result<platform::Output> run_server_cli_job(const std::filesystem::path& program,
                                            const std::vector<std::string>& args,
                                            platform::EnvMap env, platform::HiddenRuns* runs);

// Runs "admin doctor" with an admin command; the real run unless a test gives another.
using DoctorRun = std::function<Result<admin::DoctorReport>(const AdminCommand& server)>;

// The live store's check: the admin environment under the lock (its sentence when the store is
// not set up), a restart request unless an update is being installed, the run without the lock,
// then the report recorded and `answer` made in one hold of the lock. Answers what `answer` made
// or the sentence of the failure.
Result<std::string> check_live_store(SharedApp& shared, const DoctorRun& doctor,
                                     const std::function<std::string(App&)>& answer);

}  // namespace tessari
