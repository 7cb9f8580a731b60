// The update manifest served at /latest-{{target}}.json and /latest.json: the offered version and,
// per platform, the installer's https address and its minisign signature.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tessari::update {

struct PlatformEntry {
  std::string url;        // https only
  std::string signature;  // Base64 of the .minisig file
};

struct Manifest {
  std::string version;  // passes is_version
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::vector<std::pair<std::string, PlatformEntry>> platforms;  // in the manifest's order
};

// A manifest is at most this large.
inline constexpr std::size_t manifest_max_bytes = 64 * 1024;

// Strict JSON: the keys of docs/updates.md; unknown keys are skipped, duplicates refused.
Result<Manifest> read_manifest(std::string_view text);

// The entry of the first of `targets` that the manifest lists; otherwise the refusal
// "none of the fallback platforms {targets} were found in the manifest".
Result<PlatformEntry> pick_platform(const Manifest& manifest, std::span<const std::string> targets);

}  // namespace tessari::update
