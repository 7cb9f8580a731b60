#include "core/ipc/replies.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessari::ipc {
namespace {

struct Sent {
  std::vector<std::pair<bool, std::string>> answers;
  Resolve resolver() {
    return [this](bool ok, std::string json) { answers.emplace_back(ok, std::move(json)); };
  }
};

TEST(Replies, StateAndUnitAnswersAndTheirErrors) {
  struct Case {
    const char* what;
    std::function<void(Reply&)> send;
    bool ok;
    std::string json;
  } cases[] = {
      {"state", [](Reply& r) { reply_ui_state(r, std::string(R"({"name":""})")); }, true,
       R"({"name":""})"},
      {"state error",
       [](Reply& r) { reply_ui_state(r, Result<std::string>(err("the \"store\" is gone"))); },
       false, R"("the \"store\" is gone")"},
      {"unit", [](Reply& r) { reply_unit(r, {}); }, true, "null"},
      {"unit error", [](Reply& r) { reply_unit(r, err("no browser\nis set up")); }, false,
       R"("no browser\nis set up")"},
      {"invalid UTF-8 in a sentence", [](Reply& r) { r.error("caf\xE9 is not a folder"); }, false,
       "\"caf\xEF\xBF\xBD is not a folder\""},
  };
  for (const auto& c : cases) {
    Sent sent;
    Reply reply(sent.resolver());
    c.send(reply);
    ASSERT_EQ(sent.answers.size(), 1u) << c.what;
    EXPECT_EQ(sent.answers[0], std::make_pair(c.ok, c.json)) << c.what;
  }
}

TEST(Replies, OnlyTheFirstAnswerIsSent) {
  Sent sent;
  Reply reply(sent.resolver());
  reply.ok("null");
  reply.error("too late");
  reply_ui_state(reply, std::string("{}"));
  EXPECT_TRUE(reply.sent());
  EXPECT_EQ(sent.answers, (std::vector<std::pair<bool, std::string>>{{true, "null"}}));
}

}  // namespace
}  // namespace tessari::ipc
