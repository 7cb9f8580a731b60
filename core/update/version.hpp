// Version texts: reading them into numbers, comparing two of them, and the strict shape that
// the arrival marker and the brake accept.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tessari::update {

// "0.9.20", " v1.2 " → its numbers; none for an empty text, an empty group, a sign, a letter or
// a number above 64 bits. One leading lower-case "v" is dropped after trimming.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

// Whether `candidate` is newer than `current`. Missing numbers count as 0; a current major of
// at most 999 never counts as older than a candidate major above 999.
bool is_newer_version(std::string_view current, std::string_view candidate);

// 1 to 32 bytes of dot-separated runs of ASCII digits; nothing else.
bool is_version(std::string_view text);

}  // namespace tessari::update
