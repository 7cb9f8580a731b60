// Reading the answers of the Discord bind and the Discord user link.
#include "core/server/discord_answers.hpp"

#include "core/server/admin_checks.hpp"
#include "core/text/unicode.hpp"

namespace tessari::admin {

std::string bound_word(std::string_view answer) {
  const auto words = text::split_words(answer);
  if (words.size() >= 4 && words[0] == "guild" && is_guild_id(words[1]) &&
      (words[2] == "bound" || words[2] == "rebound") && words[3] == "to") {
    return std::string(words[2]);
  }
  return std::string(text::trim(answer));
}

LinkState link_state(std::string_view answer) {
  const std::string_view line = text::trim(answer);
  const auto words = text::split_words(line);
  if (!words.empty() && words[0] == "linked") return {LinkOutcome::linked, "linked"};
  if (words.size() >= 3 && words[1] == "unlinked" && words[2] == "from") {
    return {LinkOutcome::unlinked, "unlinked"};
  }
  if (line.ends_with(": no Discord link")) return {LinkOutcome::no_link, "no Discord link"};
  return {LinkOutcome::answer, std::string(line)};
}

}  // namespace tessari::admin
