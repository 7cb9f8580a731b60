// What a check found of a store (`StoreVerdict`, with its words), and the live store's verdict from
// the check lines of a doctor run: the folder verdict of a local store, or the bucket's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/config/config.hpp"
#include "core/json/record.hpp"
#include "core/server/doctor_report.hpp"

namespace tessari {

// What a check found of a store: the live store's one word, a picked card's check, a set-up
// bucket's check. The page shows the words as they are and acts on the kinds.
enum class StoreVerdict : std::uint8_t {
  writable = 0,
  reachable = 1,
  not_writable = 2,
  would_not_fit = 3,
  denied = 4,
  timeout = 5,
  unreachable = 6,
  bucket_missing = 7,
  unavailable = 8,
  refused = 9,
};

template <>
struct json::Describe<StoreVerdict> {
  static constexpr std::string_view name = "enum StoreVerdict";
  static constexpr std::array<std::string_view, 10> values = {
      "writable", "reachable",   "not writable",   "would not fit", "denied",
      "timeout",  "unreachable", "bucket missing", "unavailable",   "refused",
  };
  static constexpr std::array<std::string_view, 10> kinds = {
      "writable", "reachable",   "not_writable",   "would_not_fit", "denied",
      "timeout",  "unreachable", "bucket_missing", "unavailable",   "refused",
  };
};

std::string_view store_verdict_word(StoreVerdict verdict);

// The store answered and takes clips: "writable" or "reachable".
bool store_good(StoreVerdict verdict);

}  // namespace tessari

namespace tessari::admin {

// Among the checks named `name`, the one with the highest verdict (a later one wins a tie).
const DoctorCheck* worst_check_result(std::span<const DoctorCheck> checks, std::string_view name);

// Over the checks named "store": "writable", "not writable" or "unavailable".
StoreVerdict check_folder_store(std::span<const DoctorCheck> checks);

// The word of a failed "bucket" check's detail: "not writable", "denied", "timeout",
// "unreachable", "bucket missing" or "unavailable".
StoreVerdict check_bucket_store(std::string_view detail);

// The word of one "bucket" check of a picked card or a freshly set-up bucket: "writable" for ok,
// check_bucket_store of the detail for FAIL, "unavailable" for skip and warn.
StoreVerdict bucket_verdict(const DoctorCheck& check);

// The live store's verdict ("writable" for a folder, "reachable" for a bucket that answered), or
// nothing when the report has no line for that kind of store.
std::optional<StoreVerdict> store_summary(Provider provider, std::span<const DoctorCheck> checks);

}  // namespace tessari::admin
