// The words read from the server's answers to a Discord bind ("admin bot bind") and to a
// Discord user link or unlink ("admin users link" / "admin users unlink").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/record.hpp"

namespace tessari::admin {

// "guild <server id> bound|rebound to ...": "bound" or "rebound"; any other answer is itself,
// trimmed (empty for an empty answer).
std::string bound_word(std::string_view answer);

// What the owner's last Discord link or unlink came to: nothing yet, one of the answers the
// app knows, another answer of the server, or a refusal. The names are the kinds the page acts
// on; the words shown come with them.
enum class LinkOutcome : std::uint8_t {
  none = 0,
  linked = 1,
  unlinked = 2,
  no_link = 3,
  answer = 4,
  refused = 5,
};

// A link or unlink answer's kind and the word shown for it.
struct LinkState {
  LinkOutcome kind = LinkOutcome::answer;
  std::string word;
};

// "linked" when its first word is "linked"; "unlinked" for "<name> unlinked from ..."; "no
// Discord link" for an answer ending in ": no Discord link"; otherwise the trimmed answer itself.
LinkState link_state(std::string_view answer);

}  // namespace tessari::admin

template <>
struct tessari::json::Describe<tessari::admin::LinkOutcome> {
  static constexpr std::string_view name = "enum LinkOutcome";
  static constexpr std::array<std::string_view, 6> values = {
      "none", "linked", "unlinked", "no_link", "answer", "refused",
  };
};
