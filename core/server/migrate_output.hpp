// The migrate pass's output: MovePass, the record of one pass (its plan, what is finished,
// copied, already at the destination or failed, the bytes moved, how it ended), the reader
// that applies one output line to it, and the reader of the pass's manifest file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tessari {

// How a pass ended: done with its counts, stopped with a reason and what remains, or a dry run.
struct PassEnd {
  enum class Kind { done, stopped, dry_run };
  Kind kind = Kind::done;
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::string reason;  // stopped
  std::uint64_t remaining = 0;

  friend bool operator==(const PassEnd&, const PassEnd&) = default;
};

struct ClipPlan {
  std::uint64_t objects = 0;
  std::uint64_t bytes = 0;

  friend bool operator==(const ClipPlan&, const ClipPlan&) = default;
};

// One pass's record; maps and sets are ordered by byte order of their keys.
struct MovePass {
  std::optional<std::string> first_failure;
  std::optional<PassEnd> end;
  std::uint64_t plan_clips = 0;
  std::uint64_t plan_objects = 0;
  std::uint64_t plan_bytes = 0;
  std::map<std::string, ClipPlan, std::less<>> plan_by_clip;
  std::map<std::string, std::uint64_t, std::less<>> done_by_clip;
  std::uint64_t finished_bytes = 0;
  std::map<std::string, std::uint64_t, std::less<>> partial_bytes;  // by object key
  std::set<std::string, std::less<>> copied_clip_set;
  std::map<std::string, std::uint64_t, std::less<>> already_by_clip;
  std::set<std::string, std::less<>> failed_clip_set;
  std::set<std::string, std::less<>> failure_reasons;
  bool planned = false;

  friend bool operator==(const MovePass&, const MovePass&) = default;
};

// Applies one line of the server's migrate output ("migrate: plan ...", "progress", "copied",
// "skip", "FAILED", "done", "stopped", "--dry-run:"); any other line changes nothing.
void read_migrate_output(MovePass& pass, std::string_view line);

// Applies every line of a whole output (split at line feeds, a carriage return before one
// dropped).
void read_migrate_text(MovePass& pass, std::string_view text);

// The finished bytes plus the bytes of the objects still in progress (saturating).
std::uint64_t bytes_so_far(const MovePass& pass);

// The clip an object key belongs to: the first planned clip whose "clips/{id}/" the key holds,
// else the id after the key's last "clips/" segment (at the start or after a "/", ASCII letters
// and digits, followed by "/" and at least one character).
std::optional<std::string_view> clip_of(const MovePass& pass, std::string_view key);

// A number as the migrate output writes it: an optional "+" and decimal digits, at most 2^64-1.
std::optional<std::uint64_t> migrate_number(std::string_view text);

// The bytes a manifest lists: lines "key<TAB>size<TAB>anything" with a non-empty key and a
// number as size; the last size of a key counts once; every other line is skipped.
std::uint64_t manifest_bytes(std::string_view text);

}  // namespace tessari
