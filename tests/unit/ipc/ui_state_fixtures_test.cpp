// The state answers the host's tests pin (tests/data/ui_state/) and those the page's tests paint
// (tests/e2e/fixtures/) have the same keys, so that neither side tests an answer the other no
// longer gives.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "support/read_file.hpp"

namespace tessari {
namespace {

// The keys of every object, merged over several answers: an array's elements merge into one
// tree; a null or an empty array says nothing of its keys.
struct KeyTree {
  bool known = false;  // an object or a non-empty array was met here
  std::map<std::string, KeyTree> keys;
  std::optional<std::vector<KeyTree>> element;  // an array's merged elements

  void merge(const json::Value& value) {
    if (value.type == json::Value::Type::Object) {
      known = true;
      for (const json::ValueMember& member : value.members) keys[member.key].merge(member.value);
    } else if (value.type == json::Value::Type::Array && !value.elements.empty()) {
      known = true;
      if (!element) element.emplace(1);
      for (const json::Value& e : value.elements) element->front().merge(e);
    }
  }
};

KeyTree tree_of(const std::vector<std::string>& files) {
  KeyTree tree;
  for (const std::string& file : files) {
    const std::string text = testing::read_file(file);
    EXPECT_FALSE(text.empty()) << file;
    auto value =
        json::parse<json::Value>(text, [](json::Reader& r) { return json::read_value(r); });
    EXPECT_TRUE(value.ok()) << file << ": " << (value.ok() ? "" : value.error());
    if (value) tree.merge(*value);
  }
  return tree;
}

// Each key one side holds where the other side's tree is known too.
void differences(const KeyTree& a, const KeyTree& b, const std::string& at,
                 std::vector<std::string>& out) {
  if (!a.known || !b.known) return;
  for (const auto& [key, sub] : a.keys) {
    const auto other = b.keys.find(key);
    if (other == b.keys.end()) {
      out.push_back("host only: " + at + "/" + key);
    } else {
      differences(sub, other->second, at + "/" + key, out);
    }
  }
  for (const auto& [key, sub] : b.keys) {
    if (!a.keys.contains(key)) out.push_back("page only: " + at + "/" + key);
  }
  if (a.element && b.element) differences(a.element->front(), b.element->front(), at + "[]", out);
}

std::vector<std::string> differences_of(const KeyTree& host, const KeyTree& page) {
  std::vector<std::string> out;
  differences(host, page, "", out);
  return out;
}

const std::string host_data = std::string(TESSARI_TEST_DATA) + "/ui_state/";
const std::string page_data = std::string(TESSARI_TEST_DATA) + "/../e2e/fixtures/";

TEST(UiStateFixtures, TheHostsAndThePagesAnswersHaveTheSameKeys) {
  const KeyTree host = tree_of({host_data + "first_run.json", host_data + "running.json"});
  const KeyTree page =
      tree_of({page_data + "ui-state-fresh.json", page_data + "ui-state-running.json"});
  ASSERT_TRUE(host.known && page.known);
  EXPECT_EQ(differences_of(host, page), std::vector<std::string>{});
}

// The check itself: a key gained on one side, at the top, in a nested object and in an array's
// elements, is found; a null or an empty list on one side is no difference.
TEST(UiStateFixtures, TheKeyCheckFindsAKeyOneSideLacks) {
  const auto tree = [](const char* text) {
    KeyTree t;
    t.merge(*json::parse<json::Value>(text, [](json::Reader& r) { return json::read_value(r); }));
    return t;
  };
  const KeyTree base = tree(R"({"a":1,"s":{"b":true},"l":[{"id":"x"}],"n":null,"e":[]})");
  const struct {
    const char* page;
    std::vector<std::string> found;
  } cases[] = {
      {R"({"a":2,"s":{"b":false},"l":[{"id":"y"}],"n":{"k":1},"e":[{"z":1}]})", {}},
      {R"({"a":1,"s":{"b":true},"l":[{"id":"x"}],"n":null,"e":[],"new":0})", {"page only: /new"}},
      {R"({"a":1,"s":{"b":true,"c":1},"l":[],"n":null,"e":[]})", {"page only: /s/c"}},
      {R"({"a":1,"s":{},"l":[{"id":"x","more":1}],"n":null,"e":[]})",
       {"page only: /l[]/more", "host only: /s/b"}},
      {R"({"s":{"b":true},"l":[{"id":"x"}],"n":null,"e":[]})", {"host only: /a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(differences_of(base, tree(c.page)), c.found) << c.page;
}

}  // namespace
}  // namespace tessari
