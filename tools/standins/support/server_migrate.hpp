// The stand-in server's store moves: "storage migrate" copies the live store's files to the
// destination (a folder, or a bucket kept as a folder under the bucket root), and "restore
// --from-store --yes" answers a restore. A bucket is the folder
// `<bucket root>/<endpoint without its scheme>/<bucket>`, the key prefix below it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "tools/standins/support/control.hpp"
#include "tools/standins/support/standin.hpp"

namespace tessari::standin {

// The folder that holds the bucket of `endpoint` and `bucket` under `root`.
std::filesystem::path bucket_folder(const std::filesystem::path& root, std::string_view endpoint,
                                    std::string_view bucket);

// The bucket root: the control file's `bucket_root`, else `<folder>/buckets`.
std::filesystem::path bucket_root(const Standin& s);

// Runs "storage migrate ..." and "restore --from-store --yes" with their sections of `admin`;
// records the run. Nothing when `args` is neither.
std::optional<int> store_admin(Standin& s, const Control& admin, std::span<const std::string> args);

}  // namespace tessari::standin
