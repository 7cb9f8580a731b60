// save_cap.
#include "core/storage/storage_cap.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "core/state/app_ops.hpp"
#include "core/supervisor/supervisor_control.hpp"

namespace tessari {

namespace {

constexpr std::uint64_t stats_after_cap_ms = 10000;

}  // namespace

std::uint64_t cap_bytes(double gb) {
  if (!std::isfinite(gb) || !(gb > 0)) return 0;
  const double bytes = std::round(gb * 1e9);
  // 2^64 is exact as a double; anything at or above it saturates.
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

Status save_cap(App& app, double gb, bool hard) {
  Config next = clone_config(app.config);
  next.cap.bytes = cap_bytes(gb);
  next.cap.hard = next.cap.bytes > 0 && hard;
  if (Status saved = commit_config(app, std::move(next)); !saved) return saved;
  const SavedRestart restart =
      ready_to_run(app) ? restart_on_saved(app, "the new cap") : SavedRestart::not_asked;
  app.storage.cap_saved = true;
  app.storage.cap_after_restore = restart == SavedRestart::after_restore;
  app.storage.cap_restarted = restart == SavedRestart::restarted;
  app.storage.next_stats_at = app.clock->clock_now_ms() + stats_after_cap_ms;
  return {};
}

}  // namespace tessari
