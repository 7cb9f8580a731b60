#include "core/server/discord_answers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessari::admin {
namespace {

TEST(BoundWord, ReadsTheBindAnswer) {
  const struct {
    const char* answer;
    const char* word;
  } cases[] = {
      {"guild 123456789012345678 bound to owner", "bound"},
      {"guild 123456789012345678 rebound to owner (just me)", "rebound"},
      {"  guild\t123456789012345 bound to owner  ", "bound"},
      {"guild 1234567890123456789012345 bound to owner", "bound"},
      // Not the expected shape: the whole answer, trimmed.
      {"guild 123456789012345678 bound", "guild 123456789012345678 bound"},
      {"guild 123456789012345678 bound for owner", "guild 123456789012345678 bound for owner"},
      {"guild 12345678901234 bound to owner", "guild 12345678901234 bound to owner"},
      {"guild 12345678901234567890123456 bound to owner",
       "guild 12345678901234567890123456 bound to owner"},
      {"Guild 123456789012345678 bound to owner", "Guild 123456789012345678 bound to owner"},
      {"guild 123456789012345678 Bound to owner", "guild 123456789012345678 Bound to owner"},
      {"guild 12345678901234567x bound to owner", "guild 12345678901234567x bound to owner"},
      {"  ok  ", "ok"},
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(bound_word(c.answer), c.word) << c.answer;
}

TEST(LinkState, ReducesTheLinkAnswerToItsKindAndWord) {
  using K = LinkOutcome;
  const struct {
    const char* answer;
    K kind;
    const char* word;
  } cases[] = {
      {"linked owner to Discord user 123456789012345678", K::linked, "linked"},
      {"linked", K::linked, "linked"},
      {"  linked whatever follows", K::linked, "linked"},
      {"owner unlinked from Discord user 123456789012345678", K::unlinked, "unlinked"},
      {"owner unlinked from", K::unlinked, "unlinked"},
      {"owner: no Discord link", K::no_link, "no Discord link"},
      {"  owner: no Discord link  ", K::no_link, "no Discord link"},
      // Merely containing the words is not enough; an answer that is only a known word is
      // another answer.
      {"owner: no Discord link yet", K::answer, "owner: no Discord link yet"},
      {"owner unlinked", K::answer, "owner unlinked"},
      {"unlinked", K::answer, "unlinked"},
      {"no Discord link", K::answer, "no Discord link"},
      {"unlinked from owner", K::answer, "unlinked from owner"},
      {"Linked owner", K::answer, "Linked owner"},
      {"owner linked to 1", K::answer, "owner linked to 1"},
      {"", K::answer, ""},
      {"\t\n", K::answer, ""},
  };
  for (const auto& c : cases) {
    const LinkState said = link_state(c.answer);
    EXPECT_EQ(said.word, c.word) << c.answer;
    EXPECT_EQ(json::name_of(said.kind), json::name_of(c.kind)) << c.answer;
  }
}

}  // namespace
}  // namespace tessari::admin
