#include "core/supervisor/event_line.hpp"

#include <gtest/gtest.h>

namespace tessari {
namespace {

TEST(EventLine, AcceptedLines) {
  struct Case {
    std::string_view text;
    Line line;
  } cases[] = {
      {R"({"event":"attach","outcome":"ok","ms":12})", {"attach", "ok", 12}},
      {R"( {"event":"attach","outcome":"ok","ms":12})", {"attach", "ok", 12}},
      {"\t{\"event\":\"a\",\"outcome\":\"b\",\"ms\":0}  \r\n", {"a", "b", 0}},
      // Unicode white space around the object is trimmed as well.
      {"\u3000{\"event\":\"a\",\"outcome\":\"b\",\"ms\":1}\u00a0", {"a", "b", 1}},
      {R"({ "ms" : 7 , "outcome" : "x" , "event" : "y" })", {"y", "x", 7}},
      {R"({"event":"a","outcome":"b","ms":18446744073709551615})",
       {"a", "b", 18446744073709551615ull}},
      {R"({"event":"att\u0061ch","outcome":"o\"k\\\n\/","ms":3})", {"attach", "o\"k\\\n/", 3}},
      {R"({"event":"\ud83d\ude00","outcome":"é","ms":3})", {"\U0001F600", "é", 3}},
      {R"({"event":"","outcome":"","ms":0})", {"", "", 0}},
  };
  for (const auto& c : cases) {
    const auto line = parse_event_line(c.text);
    ASSERT_TRUE(line.has_value()) << c.text;
    EXPECT_EQ(*line, c.line) << c.text;
  }
}

TEST(EventLine, RefusedLines) {
  const std::string_view cases[] = {
      // Not an object at the start.
      "",
      "   ",
      "sidecar starting",
      R"(x {"event":"a","outcome":"b","ms":1})",
      R"([{"event":"a","outcome":"b","ms":1}])",
      R"("{\"event\":\"a\"}")",
      // Keys: extra, missing, repeated, other letter case.
      R"({"event":"a","outcome":"b","ms":1,"detail":"x"})",
      R"({"event":"a","outcome":"b"})",
      R"({"event":"a","ms":1})",
      R"({"outcome":"b","ms":1})",
      R"({})",
      R"({"event":"a","event":"a","outcome":"b","ms":1})",
      R"({"event":"a","outcome":"b","ms":1,"ms":1})",
      R"({"Event":"a","outcome":"b","ms":1})",
      // ms that is no integer of 0..2^64-1.
      R"({"event":"a","outcome":"b","ms":12.5})",
      R"({"event":"a","outcome":"b","ms":-1})",
      R"({"event":"a","outcome":"b","ms":-0})",
      R"({"event":"a","outcome":"b","ms":"12"})",
      R"({"event":"a","outcome":"b","ms":1e3})",
      R"({"event":"a","outcome":"b","ms":1E3})",
      R"({"event":"a","outcome":"b","ms":12.0})",
      R"({"event":"a","outcome":"b","ms":012})",
      R"({"event":"a","outcome":"b","ms":18446744073709551616})",
      R"({"event":"a","outcome":"b","ms":null})",
      R"({"event":"a","outcome":"b","ms":true})",
      // Strings: null, other types, bad escapes.
      R"({"event":null,"outcome":"b","ms":1})",
      R"({"event":"a","outcome":null,"ms":1})",
      R"({"event":1,"outcome":"b","ms":1})",
      R"({"event":["a"],"outcome":"b","ms":1})",
      R"({"event":"a\x","outcome":"b","ms":1})",
      R"({"event":"\ud800","outcome":"b","ms":1})",
      // Text after the object, or a broken object.
      R"({"event":"a","outcome":"b","ms":1} x)",
      R"({"event":"a","outcome":"b","ms":1}{})",
      R"({"event":"a","outcome":"b","ms":1},)",
      R"({"event":"a","outcome":"b","ms":1,})",
      R"({"event":"a","outcome":"b","ms":1)",
      R"({"event":"a" "outcome":"b","ms":1})",
      // White space inside that JSON does not allow.
      "{\"event\":\"a\",\u00a0\"outcome\":\"b\",\"ms\":1}",
      // A raw control character inside a string, and bytes that are not UTF-8.
      "{\"event\":\"a\tb\",\"outcome\":\"b\",\"ms\":1}",
      "{\"event\":\"\xff\",\"outcome\":\"b\",\"ms\":1}",
  };
  for (const auto text : cases) {
    EXPECT_FALSE(parse_event_line(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace tessari
