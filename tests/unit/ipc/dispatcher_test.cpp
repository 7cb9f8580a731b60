/*
 * Tests Dispatcher::dispatch_command. It checks the window label and the command name against the
 * command table, then checks the arguments, then either runs the body inline and answers before
 * returning, or hands it to the Runtime, where slow bodies go to a bounded blocking pool. Most
 * tests go through CallHarness. Others build a Dispatcher by hand with a state builder that blocks
 * or throws, to show timing and failure handling. Refusals are JSON strings compared in full,
 * built by quoted from the same json_string the dispatcher uses.
 */
#include "core/ipc/dispatcher.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "core/build_settings.hpp"
#include "core/ipc/command_table.hpp"
#include "support/bounded_cleanup.hpp"
#include "support/eventually.hpp"
#include "unit/ipc/call_harness.hpp"

namespace tessari {
namespace {

using testing::Answer;
using testing::CallHarness;

// The error sentence as the page receives it: a JSON string.
std::string quoted(const std::string& text) {
  // With ipc::json_string, these expectations share the dispatcher's escaping instead of writing
  // it out by hand.
  return ipc::json_string(text);
}

// The label is checked first: an unknown or wrongly cased label gets "not allowed" even for a real
// command, and update may not call ui_state or hide_window. Names must match exactly, case and
// spaces included. Argument refusals name the first key that fails, either as a missing required
// key or with the type expected.
TEST(Dispatcher, RefusesCallsAndArgumentsWithTheHostTexts) {
  struct Case {
    const char* label;
    const char* name;
    const char* args;
    std::string error;
  } cases[] = {
      {"update", "ui_state", "{}", "not allowed"},
      {"update", "no_such_command", "{}", "not allowed"},
      {"Main", "ui_state", "{}", "not allowed"},
      {"", "version", "{}", "not allowed"},
      {"update", "hide_window", "{}", "not allowed"},
      {"main", "UI_STATE", "{}", "Command UI_STATE not found"},
      {"main", "ui_state ", "{}", "Command ui_state  not found"},
      {"main", "", "{}", "Command  not found"},
      {"main", "save_settings",
       R"({"updatesEnabled":true,"applyAutomatically":true,"keepAwake":false})",
       "invalid args `openHidden` for command `save_settings`: command save_settings missing "
       "required key openHidden"},
      {"main", "save_settings", "{}",
       "invalid args `updatesEnabled` for command `save_settings`: command save_settings "
       "missing required key updatesEnabled"},
      // Read in table order: the mistyped keepAwake ends the reading before openHidden.
      {"main", "save_settings",
       R"({"updatesEnabled":true,"applyAutomatically":true,"keepAwake":"true"})",
       "invalid args `keepAwake` for command `save_settings`: invalid type: string \"true\", "
       "expected a boolean"},
      {"main", "open", R"({"place":null})",
       "invalid args `place` for command `open`: invalid type: null, expected a string"},
      {"main", "open", R"({"place":["logs"]})",
       "invalid args `place` for command `open`: invalid type: sequence, expected a string"},
      {"main", "open", R"({"Place":"logs"})",
       "invalid args `place` for command `open`: command open missing required key place"},
      {"main", "open", "[1,2]",
       "invalid args `place` for command `open`: command open missing required key place"},
      {"main", "open", "not json",
       "invalid args `place` for command `open`: command open missing required key place"},
      {"main", "shaped", R"({"field":"key"})",
       "invalid args `value` for command `shaped`: command shaped missing required key value"},
      {"main", "shaped", R"({"value":"x","field":7})",
       "invalid args `field` for command `shaped`: invalid type: integer `7`, expected a string"},
      {"main", "save_cap", R"({"gb":"2","hard":true})",
       "invalid args `gb` for command `save_cap`: invalid type: string \"2\", expected a number"},
      {"main", "save_cap", R"({"gb":2.5})",
       "invalid args `hard` for command `save_cap`: command save_cap missing required key hard"},
      {"main", "bind_discord", R"({"guild":"1","account":"a","justMe":1})",
       "invalid args `justMe` for command `bind_discord`: invalid type: integer `1`, expected a "
       "boolean"},
      {"main", "bind_discord", R"({"account":"a","justMe":"yes"})",
       "invalid args `guild` for command `bind_discord`: command bind_discord missing required "
       "key guild"},
      {"main", "setup_store", R"({"provider":"r2","token":"t","key":"k"})",
       "invalid args `keyId` for command `setup_store`: command setup_store missing required key "
       "keyId"},
      {"main", "save_token", R"({"token":false})",
       "invalid args `token` for command `save_token`: invalid type: boolean `false`, expected a "
       "string"},
      {"main", "check_picked", R"({"form":[]})",
       "invalid args `form` for command `check_picked`: invalid length 0, expected struct "
       "CardForm with 7 elements"},
      {"main", "save_storage", R"({"form":"local"})",
       "invalid args `form` for command `save_storage`: invalid type: string \"local\", expected "
       "struct StorageForm"},
      {"main", "save_registration", R"({"mode":"role","role":1.5})",
       "invalid args `role` for command `save_registration`: invalid type: floating point `1.5`, "
       "expected a string"},
      {"main", "set_drop_watch", R"({"on":null})",
       "invalid args `on` for command `set_drop_watch`: invalid type: null, expected a boolean"},
      {"main", "link_discord_user", R"({"id":{}})",
       "invalid args `id` for command `link_discord_user`: invalid type: map, expected a string"},
  };
  // One harness serves every case, so any state left by a wrongly accepted call shows up in the
  // checks after the loop.
  CallHarness h;
  for (const auto& c : cases) {
    const auto [ok, json] = h.call(c.name, c.args, c.label);
    EXPECT_FALSE(ok) << c.name << " " << c.args;
    EXPECT_EQ(json, quoted(c.error)) << c.name << " " << c.args;
  }
  // None of the refused calls reached a body.
  auto app = h.shared.lock();
  EXPECT_FALSE(app->supervision.wanted);
  // The config still equals a default Config and no file was written, so no save_settings body
  // ran.
  EXPECT_EQ(app->config, Config{});
  EXPECT_FALSE(std::filesystem::exists(h.config_file));
  EXPECT_EQ(h.gui.hides, 0);
}

// Whole numbers that fit 64 bits are quoted as integers, and -0 as integer 0. Anything else is a
// floating point in shortest form, keeping .0 for whole values: 18446744073709551616 is one past
// the unsigned maximum and so becomes 1.8446744073709552e+19. Small and large magnitudes take
// exponents such as 1e-05 and 1e+15. Strings are re-escaped, with \/ written as a plain slash.
TEST(Dispatcher, AMistypedArgumentIsQuotedAsTheHostWritesIt) {
  // A value given for `on` (a boolean) and how the refusal names it.
  const std::pair<const char*, const char*> cases[] = {
      {"7", "integer `7`"},
      {"-7", "integer `-7`"},
      {"0", "integer `0`"},
      {"-0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"1.5", "floating point `1.5`"},
      {"-1.5", "floating point `-1.5`"},
      {"0.1", "floating point `0.1`"},
      {"1.0", "floating point `1.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"1e3", "floating point `1000.0`"},
      {"1E+2", "floating point `100.0`"},
      {"123e-2", "floating point `1.23`"},
      {"0.0001", "floating point `0.0001`"},
      {"1e-5", "floating point `1e-05`"},
      {"2.5e-7", "floating point `2.5e-07`"},
      {"123456789012345.0", "floating point `123456789012345.0`"},
      {"1e15", "floating point `1e+15`"},
      {"1e21", "floating point `1e+21`"},
      {"18446744073709551616", "floating point `1.8446744073709552e+19`"},
      {"-9223372036854775809", "floating point `-9.223372036854776e+18`"},
      {"5e-324", "floating point `5e-324`"},
      {"1.7976931348623157e308", "floating point `1.7976931348623157e+308`"},
      {"null", "null"},
      {"{\"a\":1}", "map"},
      {"[]", "sequence"},
      {R"("caf\u00e9 \ud83d\ude00")", "string \"caf\u00e9 \U0001F600\""},
      {R"("a\"b\\c\/d\n\t\u0001")", R"(string "a\"b\\c/d\n\t\u0001")"},
  };
  CallHarness h;
  for (const auto& [value, found] : cases) {
    // The value is pasted unquoted into the argument text, so each literal is read as JSON.
    const auto [ok, json] = h.call("set_drop_watch", std::string(R"({"on":)") + value + "}");
    EXPECT_FALSE(ok) << value;
    EXPECT_EQ(json, quoted(std::string("invalid args `on` for command `set_drop_watch`: invalid "
                                       "type: ") +
                           found + ", expected a boolean"))
        << value;
  }
  // A boolean where a string is expected is quoted as boolean `true`.
  EXPECT_EQ(h.call("open", R"({"place":true})").second,
            quoted("invalid args `place` for command `open`: invalid type: boolean `true`, "
                   "expected a string"));
}

// Text the reader refuses counts as an object with no keys, so every case gets only the missing
// required key refusal. The last case holds its repeated key inside an array, so the top level is
// not an object and the repeated key is never reported.
TEST(Dispatcher, TextTheReaderRefusesReadsAsAnObjectWithoutKeys) {
  const char* texts[] = {
      "",
      "null",
      R"("place")",
      R"({"place":"logs"} {})",
      R"({"place":"logs",})",
      R"({"place":"logs")",
      R"({'place':'logs'})",
      R"({"place":1e400})",
      R"({"place":"logs","n":01})",
      "{\"place\":\"caf\xE9\"}",
      R"({"place":"\ud800"})",
      "{\"place\":\"a\nb\"}",
      // The reader stops at its first refusal: the key given twice comes after it.
      R"({"place":"logs",,"place":"local"})",
      R"([{"place":"logs","place":"local"}])",
  };
  CallHarness h;
  for (const char* text : texts) {
    const auto [ok, json] = h.call("open", text);
    EXPECT_FALSE(ok) << text;
    EXPECT_EQ(json, quoted("invalid args `place` for command `open`: command open missing "
                           "required key place"))
        << text;
  }
  // No refused text reached the opener.
  EXPECT_TRUE(h.gui.opened.empty());
}

TEST(Dispatcher, AKeyGivenTwiceIsRefusedBeforeTheArgumentsAreRead) {
  struct Case {
    const char* name;
    const char* args;
    const char* key;    // the argument named in the refusal
    const char* field;  // the key given twice
  } cases[] = {
      {"open", R"({"place":"logs","place":"local"})", "place", "place"},
      {"open", R"({"place":"logs","p\u006cace":"logs"})", "place", "place"},
      {"open", R"({"place":"logs","x":1,"x":[]})", "x", "x"},
      // Before the missing keys of the table.
      {"save_settings", R"({"keepAwake":true,"keepAwake":true})", "keepAwake", "keepAwake"},
      // Inside an argument: named by the argument that holds it.
      {"save_storage", R"({"form":{"provider":"r2","provider":"b2"}})", "form", "provider"},
      {"check_picked", R"({"form":{"cards":[{"id":1,"id":2}]}})", "form", "id"},
      // The first refusal of the reader decides, even before the end of the text.
      {"open", R"({"place":"logs","place":)", "place", "place"},
  };
  CallHarness h;
  for (const auto& c : cases) {
    const auto [ok, json] = h.call(c.name, c.args);
    EXPECT_FALSE(ok) << c.args;
    EXPECT_EQ(json, quoted(fmt::format("invalid args `{}` for command `{}`: duplicate field `{}`",
                                       c.key, c.name, c.field)))
        << c.args;
  }
  EXPECT_TRUE(h.gui.opened.empty());
  // No save_settings body ran, since no config file appeared.
  EXPECT_FALSE(std::filesystem::exists(h.config_file));
}

TEST(Dispatcher, SetupStoreReachesItsCommandWithTheArgumentsAsSent) {
  CallHarness h;
  // Both calls pass the argument checks, so these refusals come from the body itself: one for a
  // provider it cannot set up, and "not set" for a blank keyId.
  const auto [ok, json] =
      h.call("setup_store", R"({"provider":"s3","token":"t","keyId":"","key":""})");
  EXPECT_FALSE(ok);
  EXPECT_EQ(json, "\"s3 has no set up\"");
  const auto [blank_ok, blank] =
      h.call("setup_store", R"({"provider":"b2","token":"","keyId":" ","key":"k"})");
  EXPECT_FALSE(blank_ok);
  EXPECT_EQ(blank, "\"not set\"");
}

TEST(Dispatcher, OnlyTheFourSmallCommandsRunInlineAndNamesAreCaseSensitive) {
  std::set<std::string_view> inline_names;
  // Scans the whole table: exactly these four entries run inline, and find_command matches names
  // case-sensitively.
  for (const auto& entry : ipc::command_table()) {
    if (entry.runs_on == ipc::RunsOn::Inline) inline_names.insert(entry.name);
  }
  EXPECT_EQ(inline_names,
            (std::set<std::string_view>{"hide_window", "providers", "shaped", "version"}));
  EXPECT_EQ(ipc::find_command("Version"), nullptr);
  ASSERT_NE(ipc::find_command("version"), nullptr);
}

// Each entry is found at its own address, and a name one character longer or shorter finds
// nothing, so lookup takes only the whole exact name.
TEST(Dispatcher, EveryCommandIsFoundByItsExactName) {
  for (const auto& entry : ipc::command_table()) {
    const std::string name(entry.name);
    EXPECT_EQ(ipc::find_command(name), &entry) << name;
    EXPECT_EQ(ipc::find_command(name + "_"), nullptr) << name;
    EXPECT_EQ(ipc::find_command(name.substr(0, name.size() - 1)), nullptr) << name;
  }
  for (const char* name : {"", "a", "zzz", "stop ", " stop"}) {
    EXPECT_EQ(ipc::find_command(name), nullptr) << name;
  }
}

// Inline commands answer on the calling thread before dispatch_command returns, which answered()
// checks without waiting. For shaped, surrounding spaces are trimmed for a key, but inner spaces,
// blanks and unknown fields give false.
TEST(Dispatcher, AnswersTheSmallCommandsBeforeItReturns) {
  struct Case {
    const char* name;
    const char* args;
    bool ok;
    std::string json;
  } cases[] = {
      {"version", "{}", true,
       "\"Tessari " + std::string(build::version) + " \u00b7 server " +
           std::string(build::server_version) + "\""},
      {"providers", "{}", true,
       R"([["r2","Cloudflare R2"],["b2","Backblaze B2"],["s3","Amazon S3"],["other","Another bucket"]])"},
      {"hide_window", "{}", true, "null"},
      {"shaped", R"({"field":"key","value":"a b"})", true, "false"},
      {"shaped", R"({"field":"key","value":"  AKIA0123  "})", true, "true"},
      {"shaped", R"({"field":"key","value":"   "})", true, "false"},
      {"shaped", R"({"field":"token","value":"tsp_0123456789abcdefghij"})", true, "true"},
      {"shaped", R"({"field":"token","value":"tsp_short"})", true, "false"},
      {"shaped", R"({"field":"other","value":"AKIA0123"})", true, "false"},
  };
  CallHarness h;
  for (const auto& c : cases) {
    Answer answer;
    h.dispatcher.dispatch_command("main", c.name, c.args, answer.resolver());
    ASSERT_TRUE(answer.answered()) << c.name;
    // The answering thread is the test's own.
    EXPECT_EQ(answer.thread, std::this_thread::get_id()) << c.name;
    EXPECT_EQ(answer.ok, c.ok) << c.name << " " << c.args;
    EXPECT_EQ(answer.json, c.json) << c.name << " " << c.args;
  }
  // Only the one hide_window case reached the GUI host.
  EXPECT_EQ(h.gui.hides, 1);
}

TEST(Dispatcher, RunsTheOtherCommandsOnTheRuntimeWithoutWaiting) {
  // The builder holds the first state answer until the test lets it go.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  int builds = 0;
  testing::TestApp t;
  SharedApp shared(std::move(t.app));
  testing::RecordingGui gui;
  Runtime runtime(2);
  // The first build waits for release; later builds pass straight through.
  ipc::Dispatcher dispatcher(shared, gui, runtime, [&](App& app) {
    std::unique_lock lock(mutex);
    if (++builds == 1) cv.wait(lock, [&] { return release; });
    return testing::small_ui_state(app);
  });

  Answer first, second;
  // start runs on the runtime, so both dispatches return before either answer while the first body
  // sits in the builder.
  dispatcher.dispatch_command("main", "start", "{}", first.resolver());
  dispatcher.dispatch_command("main", "start", "{}", second.resolver());
  // Both calls were handed over while the first body is still building its answer.
  EXPECT_FALSE(first.answered());
  EXPECT_FALSE(second.answered());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(first.wait());
  ASSERT_TRUE(second.wait());
  runtime.shutdown();
  for (Answer* a : {&first, &second}) {
    EXPECT_TRUE(a->ok);
    // Both answers came from a runtime thread, and both show running true because each start set
    // wanted.
    EXPECT_NE(a->thread, std::this_thread::get_id());
    EXPECT_EQ(a->json.rfind("{\"running\":true", 0), 0u) << a->json;
  }
}

// The builder throws on the first call. The dispatcher must answer with task_failure_text, keep
// its worker, release the App lock and write nothing to the log.
TEST(Dispatcher, ABodyThatThrowsIsAnsweredWithTheRuntimesTextAndNothingIsLogged) {
  testing::TestApp t;
  const auto log = t.app.paths.logs / "tessari-app.log";
  SharedApp shared(std::move(t.app));
  testing::RecordingGui gui;
  Runtime runtime(1);
  bool fail = true;
  ipc::Dispatcher dispatcher(shared, gui, runtime, [&](App& app) {
    if (fail) throw std::runtime_error("the builder broke");
    return testing::small_ui_state(app);
  });
  const std::string log_before = testing::read_file(log);
  Answer broken;
  dispatcher.dispatch_command("main", "ui_state", "{}", broken.resolver());
  ASSERT_TRUE(broken.wait());
  EXPECT_FALSE(broken.ok);
  // task_failure_text(name, message) gives "<name> failed: <message>".
  EXPECT_EQ(broken.json, quoted(ipc::task_failure_text("ui_state", "the builder broke")));
  EXPECT_EQ(broken.json, "\"ui_state failed: the builder broke\"");

  // The worker survived and the App lock was released.
  fail = false;
  Answer next;
  dispatcher.dispatch_command("main", "ui_state", "{}", next.resolver());
  ASSERT_TRUE(next.wait());
  EXPECT_TRUE(next.ok);
  runtime.shutdown();
  // The failure was answered exactly once.
  EXPECT_EQ(broken.count, 1);
  EXPECT_EQ(testing::read_file(log), log_before);
}

// One worker and a blocking pool of two: two choose_folder calls fill the pool, a third is refused
// at once with too_busy_text(2), and quick commands still run on the worker.
TEST(Dispatcher, SlowCommandsNeverHoldUpTheQuickOnesAndPastTheBoundAreRefused) {
  // Two folder pickers stay open (people at their dialogs) on a runtime of one worker whose
  // blocking pool holds two.
  std::mutex mutex;
  std::condition_variable cv;
  int open = 0;
  bool close = false;
  testing::TestApp t;
  SharedApp shared(std::move(t.app));
  testing::RecordingGui gui;
  // Each picker call counts itself open and blocks until close is set.
  gui.picking = [&] {
    std::unique_lock lock(mutex);
    ++open;
    cv.notify_all();
    cv.wait(lock, [&] { return close; });
  };
  // One worker, the middle argument left empty, and a blocking bound of two.
  Runtime runtime(1, {}, 2);
  ipc::Dispatcher dispatcher(shared, gui, runtime, testing::small_ui_state);
  Answer first, second, third;
  // However the test ends (a failed assertion too), the pickers close and the runtime ends in
  // time, or the test program does.
  const testing::AtEnd close_pickers([&] {
    {
      std::lock_guard lock(mutex);
      close = true;
    }
    cv.notify_all();
    testing::shut_down_or_give_up(runtime);
  });

  dispatcher.dispatch_command("main", "choose_folder", "{}", first.resolver());
  dispatcher.dispatch_command("main", "choose_folder", "{}", second.resolver());
  {
    std::unique_lock lock(mutex);
    // Waits until both pickers are really blocking, so the pool is known to be full.
    ASSERT_TRUE(
        cv.wait_for(lock, testing::patient(std::chrono::seconds(30)), [&] { return open == 2; }));
  }
  // A third is refused at once with a sentence, instead of waiting behind the two.
  dispatcher.dispatch_command("main", "choose_folder", "{}", third.resolver());
  // Checked without waiting: the refusal is given before dispatch_command returns.
  ASSERT_TRUE(third.answered());
  EXPECT_FALSE(third.ok);
  EXPECT_EQ(third.json, quoted(ipc::too_busy_text(2)));
  EXPECT_EQ(third.json,
            "\"Tessari is busy with 2 slow tasks; try again once one of them has ended\"");
  // The one worker answers every quick command meanwhile.
  for (const char* quick : {"ui_state", "start", "ui_state"}) {
    Answer answer;
    dispatcher.dispatch_command("main", quick, "{}", answer.resolver());
    ASSERT_TRUE(answer.wait()) << quick;
    EXPECT_TRUE(answer.ok) << quick;
  }
  // The first picker is still blocked, so its answer has not been given yet.
  EXPECT_FALSE(first.answered());
  {
    std::lock_guard lock(mutex);
    close = true;
  }
  cv.notify_all();
  ASSERT_TRUE(first.wait());
  ASSERT_TRUE(second.wait());
  // choose_folder answers null here.
  EXPECT_EQ(first.json, "null");
  // Room again once they ended.
  ASSERT_TRUE(testing::eventually([&] { return runtime.blocking_count() == 0; }));
  Answer fourth;
  dispatcher.dispatch_command("main", "choose_folder", "{}", fourth.resolver());
  ASSERT_TRUE(fourth.wait());
  EXPECT_TRUE(fourth.ok);
}

// After shutdown, a call is still answered before dispatch_command returns, with a shutting-down
// refusal instead of being dropped.
TEST(Dispatcher, ACallAfterTheRuntimeStoppedIsStillAnswered) {
  CallHarness h;
  h.runtime.shutdown();
  Answer answer;
  h.dispatcher.dispatch_command("main", "ui_state", "{}", answer.resolver());
  ASSERT_TRUE(answer.answered());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "\"Tessari is shutting down\"");
}

}  // namespace
}  // namespace tessari
