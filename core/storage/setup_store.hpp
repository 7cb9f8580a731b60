// The set-up route of a bucket: the command's guards, the job that runs a provider conversation,
// stores the made key, saves or picks the bucket (as the state is once the provider answered)
// and checks it with the server, the record in App that the page follows, and the bucket's name.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"
#include "core/platform/env.hpp"
#include "core/platform/hidden_run.hpp"
#include "core/result.hpp"
#include "core/state/app.hpp"
#include "core/state/gui_host.hpp"
#include "core/storage/provider_setup.hpp"
#include "core/storage/store_checks.hpp"
#include "core/text/secret.hpp"

namespace tessari {

// "tessari-" and six characters of a-z and 0-9 from a keyed hash of the time and process id.
std::string new_bucket_name();

// The store record of a made bucket.
Storage bucket_target(Provider provider, std::string_view endpoint, std::string_view bucket,
                      bool force_path_style, std::string_view key_prefix);

// The page's arguments, as sent.
struct SetupArgs {
  std::string provider;
  SecretString token;
  SecretString key_id;
  SecretString key;
};

// A hidden run of the server (the move's dry run) with arguments and an environment, listed
// in the App's hidden runs.
using ServerRun = std::function<Result<platform::Output>(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    platform::EnvMap env, platform::HiddenRuns* runs)>;

// What the set-up needs from outside; tests give fakes.
struct SetupDeps {
  DoctorRun doctor;
  std::function<void(std::chrono::milliseconds)> sleep;
  ServerRun run;
  std::chrono::milliseconds request_limit = SetupClient::request_limit;
};

// The real server check, sleep and hidden run.
SetupDeps real_setup_deps();

// The command: refuses with its sentence, or runs the set-up to its end and answers `answer` of
// the App afterwards. Never holds the lock across a request, a check or a sleep.
Result<std::string> setup_store(SharedApp& shared, GuiHost& gui, const SetupArgs& args,
                                const SetupDeps& deps,
                                const std::function<std::string(App&)>& answer);

}  // namespace tessari
