#include "core/supervisor/connector_events.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "support/test_app.hpp"

namespace tessari {
namespace {

using PV = PassVerdict;

std::string event(std::string_view name, std::string_view outcome) {
  return "{\"event\":\"" + std::string(name) + "\",\"outcome\":\"" + std::string(outcome) +
         "\",\"ms\":12}";
}

// The fields the events may change.
auto reach_state(const App& app) {
  return std::make_tuple(app.pass.verdict, app.pass.attached, app.pass.bad_build,
                         app.supervision.connector, app.pass.tunnel_up, app.pass.unreachable_since,
                         app.pass.unreachable_notified, app.pass.pending_name);
}

struct ConnectorEvents : ::testing::Test {
  testing::TestApp t;
  App& app = t.app;

  // credential.json naming the box `name`.
  void write_credential(std::string_view name) {
    std::ofstream(app.paths.state / "credential.json")
        << R"({"received_at":1,"response":{"substrate":"s","issued_at":2,"name":")" << name
        << "\"}}";
  }
};

TEST(MergeVerdict, EveryPair) {
  struct Case {
    PV current, answer, merged;
  } cases[] = {
      {PV::none, PV::other, PV::other},
      {PV::other, PV::other, PV::other},
      {PV::accepted, PV::other, PV::accepted},
      {PV::refused, PV::other, PV::refused},
      {PV::none, PV::accepted, PV::accepted},
      {PV::other, PV::accepted, PV::accepted},
      {PV::accepted, PV::accepted, PV::accepted},
      {PV::refused, PV::accepted, PV::accepted},
      {PV::none, PV::refused, PV::refused},
      {PV::other, PV::refused, PV::refused},
      {PV::accepted, PV::refused, PV::refused},
      {PV::refused, PV::refused, PV::refused},
      {PV::none, PV::none, PV::none},
      {PV::accepted, PV::none, PV::accepted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_verdict(c.current, c.answer), c.merged)
        << static_cast<int>(c.current) << " + " << static_cast<int>(c.answer);
  }
}

TEST_F(ConnectorEvents, PassAnswerTable) {
  struct Case {
    std::string_view outcome;
    PV before, after;
    bool bad_before, attached, bad_after, disabled, reads_name;
  } cases[] = {
      {"ok", PV::refused, PV::accepted, true, true, false, false, true},
      {"replay", PV::refused, PV::accepted, true, false, true, false, true},
      {"bad_token", PV::accepted, PV::refused, true, false, true, false, false},
      {"revoked", PV::accepted, PV::refused, true, false, true, true, false},
      {"bad_build", PV::accepted, PV::accepted, false, false, true, false, false},
      {"bad_build", PV::none, PV::none, false, false, true, false, false},
      {"no_state", PV::refused, PV::refused, true, false, true, false, false},
      {"no_state", PV::none, PV::none, false, false, false, false, false},
      {"timeout", PV::none, PV::other, true, false, true, false, false},
      {"timeout", PV::refused, PV::refused, true, false, true, false, false},
      {"OK", PV::accepted, PV::accepted, true, false, true, false, false},
      {"", PV::none, PV::other, false, false, false, false, false},
  };
  write_credential("newbox");
  for (const auto name : {"attach", "refresh"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + std::string(c.outcome));
      app.pass.verdict = c.before;
      app.pass.attached = false;
      app.pass.bad_build = c.bad_before;
      app.supervision.connector.hold.reset();
      app.pass.pending_name.reset();
      app.config.name.clear();

      EXPECT_TRUE(handle_connector_line(app, event(name, c.outcome), 5));
      EXPECT_EQ(app.pass.verdict, c.after);
      EXPECT_EQ(app.pass.attached, c.attached);
      EXPECT_EQ(app.pass.bad_build, c.bad_after);
      EXPECT_EQ(app.supervision.connector.hold == HoldReason::disabled, c.disabled);
      EXPECT_EQ(app.pass.pending_name == "newbox", c.reads_name);
    }
  }
}

TEST_F(ConnectorEvents, OkReadsTheNameWhateverIsConfiguredButReplayOnlyWithoutOne) {
  write_credential("newbox");
  app.config.name = "oldbox";
  EXPECT_TRUE(handle_connector_line(app, event("refresh", "replay"), 5));
  EXPECT_EQ(app.pass.pending_name, std::nullopt);
  EXPECT_TRUE(handle_connector_line(app, event("refresh", "ok"), 5));
  EXPECT_EQ(app.pass.pending_name, "newbox");

  // A name of white space only counts as none.
  app.pass.pending_name.reset();
  app.config.name = " \u3000";
  EXPECT_TRUE(handle_connector_line(app, event("attach", "replay"), 5));
  EXPECT_EQ(app.pass.pending_name, "newbox");
}

TEST_F(ConnectorEvents, VerdictFollowsASequenceOfAnswers) {
  const struct {
    std::string_view outcome;
    PV verdict;
  } steps[] = {{"weird", PV::other},      {"bad_token", PV::refused}, {"weird", PV::refused},
               {"no_state", PV::refused}, {"ok", PV::accepted},       {"weird", PV::accepted},
               {"revoked", PV::refused}};
  for (const auto& s : steps) {
    ASSERT_TRUE(handle_connector_line(app, event("attach", s.outcome), 5));
    EXPECT_EQ(app.pass.verdict, s.verdict) << s.outcome;
  }
  EXPECT_EQ(app.supervision.connector.hold, HoldReason::disabled);
}

TEST_F(ConnectorEvents, OtherEventsAndOtherLinesChangeNothing) {
  write_credential("newbox");
  app.pass.verdict = PV::refused;
  app.pass.bad_build = true;
  app.pass.unreachable_since = 40;
  const auto before = reach_state(app);
  const std::string ignored_events[] = {
      event("verify", "ok"),      event("proxy_error", "ok"), event("Attach", "ok"),
      event("child_Start", "ok"), event("CHILD_EXIT", "x"),
  };
  for (const auto& line : ignored_events) {
    EXPECT_TRUE(handle_connector_line(app, line, 100)) << line;
    EXPECT_EQ(reach_state(app), before) << line;
  }
  const std::string not_events[] = {
      "attach ok",
      R"({"event":"attach","outcome":"ok","ms":12,"detail":"x"})",
      R"({"event":"attach","outcome":"ok","ms":12.5})",
      R"({"event":"child_start","outcome":"ok","ms":-1})",
      R"({"event":"attach","outcome":"ok","ms":12} trailing)",
  };
  for (const auto& line : not_events) {
    EXPECT_FALSE(handle_connector_line(app, line, 100)) << line;
    EXPECT_EQ(reach_state(app), before) << line;
  }
}

TEST_F(ConnectorEvents, TunnelUpAndDown) {
  struct Case {
    std::string_view name, outcome;
    bool up_before;
    std::optional<std::uint64_t> since_before;
    bool up_after;
    std::optional<std::uint64_t> since_after;
  } cases[] = {
      // Up: the outage ends.
      {"child_start", "ok", false, 10, true, std::nullopt},
      {"child_start", "ok", true, std::nullopt, true, std::nullopt},
      // Down from up: the outage begins now.
      {"child_start", "warn", true, std::nullopt, false, 500},
      {"child_start", "FAIL", true, std::nullopt, false, 500},
      {"child_exit", "ok", true, std::nullopt, false, 500},
      {"child_exit", "", true, 10, false, 500},
      // Down while down: an outage already counting keeps its start.
      {"child_exit", "crashed", false, 10, false, 10},
      {"child_start", "Ok", false, 10, false, 10},
      {"child_exit", "crashed", false, std::nullopt, false, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.outcome));
    app.pass.tunnel_up = c.up_before;
    app.pass.unreachable_since = c.since_before;
    app.pass.unreachable_notified = true;
    EXPECT_TRUE(handle_connector_line(app, event(c.name, c.outcome), 500));
    EXPECT_EQ(app.pass.tunnel_up, c.up_after);
    EXPECT_EQ(app.pass.unreachable_since, c.since_after);
    // Only the end of an outage clears its notice.
    EXPECT_EQ(app.pass.unreachable_notified, !c.up_after);
  }
}

}  // namespace
}  // namespace tessari
