// The migrate pass's command line and environment: the argument words with the state folder's
// manifest and stop file, and the environment whose live store is the source and whose extra
// variables name the destination.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"
#include "core/config/paths.hpp"
#include "core/credentials/credential_store.hpp"
#include "core/platform/env.hpp"
#include "core/platform/gpu_probe.hpp"
#include "core/result.hpp"
#include "core/server/env_error.hpp"

namespace tessari {

// The marker files of a pass, in the state folder.
inline constexpr std::string_view move_manifest_file = "move.manifest";
inline constexpr std::string_view move_stop_file = "move.stop";

// "fs" for a folder, "s3" for every bucket provider.
std::string_view destination_kind(Provider provider);

// admin storage migrate --to {kind} --manifest {state}/move.manifest --stop-file
// {state}/move.stop, then --dry-run when asked for.
std::vector<std::string> migrate_args(const std::filesystem::path& state_dir, std::string_view kind,
                                      bool dry_run);

// The admin environment of the live store (the source) with the picked store as destination:
// STORAGE_DIR for a folder; for a bucket the S3_ set when the live store is a folder, else the
// MIGRATE_S3_ set, with the next slot's keys. A folder destination never reads those keys.
Result<platform::EnvMap, EnvError> migrate_env(const Config& config, const Paths& paths,
                                               credentials::CredentialStore& credentials,
                                               const platform::EncoderFacts& encoder,
                                               const Storage& picked);

}  // namespace tessari
