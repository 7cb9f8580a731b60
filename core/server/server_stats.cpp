// Reading the server's statistics.
#include "core/server/server_stats.hpp"

#include "core/platform/hidden_run.hpp"
#include "core/server/admin_words.hpp"
#include "core/text/unicode.hpp"

namespace tessari::admin {

std::optional<ServerStats> read_stats_output(std::string_view out) {
  constexpr std::string_view clips_prefix = "clips:";
  constexpr std::string_view storage_prefix = "storage:";
  constexpr std::string_view used_prefix = "used=";
  constexpr std::string_view budget_prefix = "budget=";
  std::optional<std::uint64_t> clips;
  std::optional<std::uint64_t> used;
  std::uint64_t budget = 0;
  for (const auto line : split_lines(out)) {
    if (line.starts_with(clips_prefix)) {
      const auto words = text::split_words(line.substr(clips_prefix.size()));
      clips = words.empty() ? std::nullopt : read_count(words.front());
    } else if (line.starts_with(storage_prefix)) {
      for (const auto word : text::split_words(line.substr(storage_prefix.size()))) {
        if (word.starts_with(used_prefix)) {
          used = read_count(word.substr(used_prefix.size()));
        } else if (word.starts_with(budget_prefix)) {
          budget = read_count(word.substr(budget_prefix.size())).value_or(0);
        }
      }
    }
  }
  if (!clips || !used) return std::nullopt;
  return ServerStats{*clips, *used, budget};
}

std::optional<ServerStats> admin_stats(const AdminCommand& server) {
  auto run = platform::run_hidden(server.program, {"admin", "stats", "--no-storage"}, server.env,
                                  server.runs.get());
  if (!run || run->code != 0) return std::nullopt;
  return read_stats_output(run->stdout);
}

}  // namespace tessari::admin
