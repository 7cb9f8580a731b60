// Verdicts of a store and their words.
#include "core/server/store_summary.hpp"

#include <algorithm>

namespace tessari {

std::string_view store_verdict_word(StoreVerdict verdict) {
  return json::name_of(verdict);
}

bool store_good(StoreVerdict verdict) {
  return verdict == StoreVerdict::writable || verdict == StoreVerdict::reachable;
}

}  // namespace tessari

namespace tessari::admin {

const DoctorCheck* worst_check_result(std::span<const DoctorCheck> checks, std::string_view name) {
  const DoctorCheck* worst = nullptr;
  for (const auto& check : checks) {
    if (check.name == name && (worst == nullptr || check.verdict >= worst->verdict)) {
      worst = &check;
    }
  }
  return worst;
}

StoreVerdict check_folder_store(std::span<const DoctorCheck> checks) {
  const auto is_store = [](const DoctorCheck& c) { return c.name == "store"; };
  for (const auto& check : checks) {
    if (!is_store(check) || check.verdict != CheckVerdict::fail) continue;
    return check.detail.find("is not writable by this process") != std::string::npos
               ? StoreVerdict::not_writable
               : StoreVerdict::unavailable;
  }
  const bool writable = std::any_of(checks.begin(), checks.end(), [&](const DoctorCheck& c) {
    return is_store(c) && c.verdict == CheckVerdict::ok && c.detail.starts_with("STORAGE_DIR=") &&
           c.detail.find(" writable (probe file created and removed)") != std::string::npos;
  });
  return writable ? StoreVerdict::writable : StoreVerdict::unavailable;
}

StoreVerdict check_bucket_store(std::string_view detail) {
  if (detail.find("is reachable but NOT writable") != std::string_view::npos) {
    return StoreVerdict::not_writable;
  }
  const auto first = detail.find(": ");
  if (first == std::string_view::npos) return StoreVerdict::unavailable;
  std::string_view part = detail.substr(first + 2);
  part = part.substr(0, part.find(": "));
  // The server's own words for these failures are ours.
  for (const StoreVerdict verdict : {StoreVerdict::denied, StoreVerdict::timeout,
                                     StoreVerdict::unreachable, StoreVerdict::bucket_missing}) {
    if (part == store_verdict_word(verdict)) return verdict;
  }
  return StoreVerdict::unavailable;
}

StoreVerdict bucket_verdict(const DoctorCheck& check) {
  switch (check.verdict) {
    case CheckVerdict::ok:
      return StoreVerdict::writable;
    case CheckVerdict::fail:
      return check_bucket_store(check.detail);
    case CheckVerdict::skip:
    case CheckVerdict::warn:
      break;
  }
  return StoreVerdict::unavailable;
}

std::optional<StoreVerdict> store_summary(Provider provider, std::span<const DoctorCheck> checks) {
  if (provider == Provider::local) {
    const bool any = std::any_of(checks.begin(), checks.end(),
                                 [](const DoctorCheck& c) { return c.name == "store"; });
    if (!any) return std::nullopt;
    return check_folder_store(checks);
  }
  const DoctorCheck* bucket = worst_check_result(checks, "bucket");
  if (bucket == nullptr) return std::nullopt;
  switch (bucket->verdict) {
    case CheckVerdict::ok:
    case CheckVerdict::warn:
      return StoreVerdict::reachable;
    case CheckVerdict::fail:
      return check_bucket_store(bucket->detail);
    case CheckVerdict::skip:
      return StoreVerdict::unavailable;
  }
  return std::nullopt;
}

}  // namespace tessari::admin
