// Fuzzes the readers of the Discord bind and link answers: any answer gives a word that is one
// of the fixed words or the trimmed answer itself, and a link answer's kind (with its fixed word)
// comes only from answers of its shape.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/server/discord_answers.hpp"
#include "core/text/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessari;
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const std::string_view trimmed = text::trim(answer);
  const auto words = text::split_words(answer);

  const std::string bound = admin::bound_word(answer);
  if (bound == "bound" || bound == "rebound") {
    if (bound != trimmed &&
        (words.size() < 4 || words[0] != "guild" || words[2] != bound || words[3] != "to")) {
      std::abort();
    }
  } else if (bound != trimmed) {
    std::abort();
  }

  const admin::LinkState link = admin::link_state(answer);
  switch (link.kind) {
    case admin::LinkOutcome::linked:
      if (link.word != "linked" || words.empty() || words[0] != "linked") std::abort();
      break;
    case admin::LinkOutcome::unlinked:
      if (link.word != "unlinked" || words.size() < 3 || words[1] != "unlinked" ||
          words[2] != "from") {
        std::abort();
      }
      break;
    case admin::LinkOutcome::no_link:
      if (link.word != "no Discord link" || !trimmed.ends_with(": no Discord link")) std::abort();
      break;
    case admin::LinkOutcome::answer:
      if (link.word != trimmed) std::abort();
      break;
    default:
      std::abort();  // an answer is never "none" nor "refused"
  }
  return 0;
}
