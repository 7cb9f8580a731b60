// read_activity: the "totals:" lines of the server's job listing, then a bounded scan of the
// scratch folder for recent changes and arriving uploads.
#include "core/server/activity.hpp"

#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "core/checks/admin_error.hpp"
#include "core/os_error.hpp"
#include "core/platform/folder_age.hpp"
#include "core/platform/hidden_run.hpp"
#include "core/text/unicode.hpp"

namespace tessari {
namespace {

constexpr std::string_view totals_word = "totals:";
constexpr std::string_view upload_prefix = ".upload-";
constexpr std::uint32_t scan_depth = 3;
constexpr std::uint64_t scan_budget = 4096;

// An unsigned decimal that fits in 64 bits, with one optional leading "+".
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Counts never wrap: a huge count must not turn into a quiet server.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::string first_error_line(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text::trim(text.substr(0, end));
    if (!line.empty()) return std::string(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

std::string activity_text(const Activity& activity) {
  switch (activity.kind) {
    case Activity::Kind::Nothing:
      return "nothing is running";
    case Activity::Kind::Making:
      if (activity.count == 1) return "one clip is still being made";
      return std::to_string(activity.count) + " clips are still being made";
    case Activity::Kind::UploadArriving:
      return "an upload is arriving";
    case Activity::Kind::FinishedMomentAgo:
      return "something finished a moment ago";
    case Activity::Kind::CouldNotAsk:
      return "this PC could not be asked: " + activity.message;
  }
  return {};
}

bool is_quiet(const Activity& activity) {
  return activity.kind == Activity::Kind::Nothing;
}

Activity reading_or_could_not_ask(const std::optional<Activity>& reading) {
  return reading ? *reading : Activity::could_not_ask({});
}

std::optional<std::uint64_t> count_listed_jobs(std::string_view listing) {
  bool seen = false;
  std::uint64_t queued = 0, running = 0, unknown = 0;
  while (!listing.empty()) {
    const auto end = listing.find('\n');
    const std::string_view line = text::trim(listing.substr(0, end));
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (!line.starts_with(totals_word)) continue;
    seen = true;
    const auto words = text::split_words(line.substr(totals_word.size()));
    bool has_unknown = false;
    for (auto word : words) has_unknown = has_unknown || word == "UNKNOWN";
    if (has_unknown) {
      const auto n = words.size() > 1 ? read_number(words[1]) : std::nullopt;
      unknown = add(unknown, n.value_or(1));
      continue;
    }
    for (auto word : words) {
      if (word.starts_with("queued=")) {
        queued = add(queued, read_number(word.substr(7)).value_or(0));
      } else if (word.starts_with("running=")) {
        running = add(running, read_number(word.substr(8)).value_or(0));
      }
    }
  }
  if (!seen) return std::nullopt;
  return add(add(running, queued), unknown);
}

Activity read_activity(const Result<AdminCommand>& server, const platform::SystemClock& clock) {
  if (!server) return Activity::could_not_ask(server.error());
  const AdminCommand& command = *server;
  const std::uint64_t now = clock.clock_unix_ms();

  auto run =
      platform::run_hidden(command.program, {"admin", "jobs"}, command.env, command.runs.get());
  if (!run) return Activity::could_not_ask(std::move(run).error());
  if (run->code != 0) {
    return Activity::could_not_ask(
        checks::AdminError::failed(first_error_line(run->stderr), run->code).text());
  }
  const auto jobs = count_listed_jobs(run->stdout);
  if (!jobs) return Activity::could_not_ask("the job listing had no totals line");

  std::error_code ec;
  std::filesystem::directory_iterator it(command.working_folder, ec);
  if (ec) return Activity::could_not_ask(os_error_text(ec.value()));
  std::uint64_t budget = scan_budget;
  std::optional<std::uint64_t> youngest;
  bool upload = false;
  while (it != std::filesystem::directory_iterator()) {
    const std::filesystem::path& path = it->path();
    const auto age = platform::newest_age(path, now, scan_depth, budget);
    if (age) {
      if (!youngest || *age < *youngest) youngest = *age;
      const std::string name = text::to_valid_utf8(path.filename().native());
      if (name.starts_with(upload_prefix) && *age < recent_change_ms) upload = true;
      if (budget == 0) {
        // What the spent budget left unseen may have changed just now.
        youngest = 0;
        break;
      }
    }
    it.increment(ec);
    if (ec) break;
  }
  if (ec) return Activity::could_not_ask(os_error_text(ec.value()));

  if (*jobs > 0) return Activity::making(*jobs);
  if (upload) return Activity::upload_arriving();
  if (youngest && *youngest < recent_change_ms) return Activity::finished_moment_ago();
  return Activity::nothing();
}

}  // namespace tessari
