// The capture commands through the dispatcher, against a private copy of the stand-in server in
// the install folder: what the page gets back, what the server was given (its record), the files
// written, that a minted upload token reaches nothing but the page's Auto URL answer and the
// ShareX file, and that a token minted for an answer or a file that went unused is revoked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/build_settings.hpp"
#include "core/capture/obs_profile.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/dispatcher.hpp"
#include "core/ipc/runtime.hpp"
#include "core/server/sharex_file_shape.hpp"
#include "support/eventually.hpp"
#include "support/read_file.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/standin_commands.hpp"
#include "support/test_app.hpp"
#include "unit/ipc/call_harness.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;

// These texts must match the answers word for word; several tests compare against them.
constexpr const char* bad_account =
    "that is not an account name: 3 to 32 letters, digits or underscore";
constexpr const char* not_sharex = "that did not come back as a ShareX file; nothing was saved";
constexpr const char* not_auto_url =
    "that did not come back as a Tessari Auto URL; nothing was kept";

// Failed calls answer a JSON string, so expected texts are wrapped into json to compare with the
// answer directly.
json text(const std::string& value) {
  return value;
}

// A ShareX file as a server might print it, with CRLF line ends, a key of its own and no final
// line end: the file written must be exactly these bytes.
const std::string scripted_sharex =
    "{\r\n  \"Version\": \"17.0.0\",\r\n  \"Name\": \"Tessari\",\r\n"
    "  \"DestinationType\": \"FileUploader\",\r\n  \"RequestMethod\": \"POST\",\r\n"
    "  \"RequestURL\": \"https://box.pass.tessari.example/api/upload\",\r\n"
    "  \"Headers\": {\"Authorization\": \"Bearer tu_CANARYscripted\"},\r\n"
    "  \"Extra\": [1, 2],\r\n  \"FileFormName\": \"file\"\r\n}";

// A ready box on a folder store with a Pass token (so the server's public address is https),
// the stand-in server in its install folder and two accounts; calls go through the dispatcher
// and answer the real state answer.
class CaptureCommands : public testing::StandinCommands {
 protected:
  // The Pass token is stored before the App is built. control then writes the default script, so a
  // test that scripts nothing still lists owner and friend.
  CaptureCommands()
      : StandinCommands(
            [](testing::TestApp& t) { t.store(credentials::pass_token, testing::box_token); }) {
    control(json::object());
  }

  // The server's script; without a "users" section it lists the two accounts.
  void control(json admin) const {
    // Only a script with no users section gets the default, owner first. make_auto_url and the
    // drop watch use the first listed account, so tests that script other sections still act for
    // owner.
    if (!admin.contains("users")) {
      admin["users"] = {{"accounts", json::array({{{"name", "owner"}}, {{"name", "friend"}}})}};
    }
    StandinCommands::control(admin);
  }
  // Only runs whose second argument is "tokens" count, args only; the users listings that commands
  // also run are left out.
  std::vector<json> token_runs() const {
    std::vector<json> out;
    for (const auto& r : runs()) {
      if (r["args"].size() >= 2 && r["args"][1] == "tokens") out.push_back(r["args"]);
    }
    return out;
  }

  // set_capture_account succeeds even for names that later commands refuse, as
  // BadAccountsAndIdsAreRefusedBeforeAnyRun relies on.
  json capture_account(const std::string& account) {
    const auto [ok, answer] = call("set_capture_account", {{"account", account}});
    EXPECT_TRUE(ok) << answer;
    return answer;
  }

  // The ids the server minted for `account` (its token book), in order, and those of them it
  // still holds.
  std::vector<std::string> minted_ids(const std::string& account) const {
    // minted_ids lists revoked ids and held ids alike, in mint order; tokens_left drops the
    // revoked ones.
    return book_ids(account, false);
  }
  std::vector<std::string> tokens_left(const std::string& account) const {
    return book_ids(account, true);
  }
  // The ids the server was asked to revoke, in order.
  std::vector<std::string> revoke_runs() const {
    std::vector<std::string> out;
    for (const auto& args : token_runs()) {
      // The id is the last argument of a revoke run, after the account.
      if (args[2] == "revoke") out.push_back(args.back());
    }
    return out;
  }
  // A server that has minted nothing yet.
  void forget_minted() const { fs::remove(install_ / "tessari-server.tokens.json"); }

  // Where a minted token must never be: the log, config.json, the server's record and token
  // book, and every state answer the page got.
  void expect_nowhere_but_its_place(const std::string& secret) const {
    // The token book is exempt, since the server must hold the token there.
    expect_nowhere(secret, {"tessari-server.tokens.json"});
  }

 private:
  // The book holds a "minted" list of account and id entries in mint order and a "revoked" list of
  // ids; a missing book means nothing was minted.
  std::vector<std::string> book_ids(const std::string& account, bool only_left) const {
    const fs::path file = install_ / "tessari-server.tokens.json";
    if (!fs::exists(file)) return {};
    const json book = json::parse(read_file(file));
    std::vector<std::string> out;
    for (const auto& m : book["minted"]) {
      if (m["account"] != account) continue;
      const auto& revoked = book["revoked"];
      if (only_left && std::find(revoked.begin(), revoked.end(), m["id"]) != revoked.end())
        continue;
      out.push_back(m["id"]);
    }
    return out;
  }
};

// The lines a log gained since it held `before`.
std::string since(const std::string& log, const std::string& before) {
  // The log must only grow, which the EXPECT checks. std::min keeps substr from throwing
  // out_of_range when the log is shorter than before.
  EXPECT_EQ(log.substr(0, before.size()), before);
  return log.substr(std::min(before.size(), log.size()));
}

// The script lists tokens of two accounts and the capture account filters them, so friend's c3
// never shows for owner. A missing last_used comes back as "never".
TEST_F(CaptureCommands, ListsAndRevokesTheCaptureAccountsTokens) {
  control({{"tokens list",
            {{"tokens", json::array({
                            {{"account", "owner"},
                             {"id", "a1"},
                             {"name", "ShareX on  PC"},
                             {"scopes", "upload"},
                             {"created", "2026-01-02T03:04:05Z"},
                             {"last_used", "2026-02-03T04:05:06Z"}},
                            {{"account", "owner"},
                             {"id", "b2"},
                             {"name", "Tessari Auto"},
                             {"scopes", "autofetch"}},
                            {{"account", "friend"}, {"id", "c3"}, {"name", "other"}},
                        })}}}});
  EXPECT_EQ(state()["capture"]["tokens"], json::array()) << "nothing listed yet";
  // Leading and trailing spaces are trimmed, so the listing runs for owner.
  capture_account("  owner ");

  const auto [ok, listed] = call("list_tokens");
  ASSERT_TRUE(ok) << listed;
  EXPECT_EQ(listed["capture"]["account"], "owner");
  EXPECT_EQ(listed["capture"]["tokens"], json::parse(R"([
      {"id":"a1","name":"ShareX on  PC","scopes":"upload","created":"2026-01-02T03:04:05Z",
       "last_used":"2026-02-03T04:05:06Z"},
      {"id":"b2","name":"Tessari Auto","scopes":"autofetch","created":"2025-01-01T00:00:00Z",
       "last_used":"never"}])"));
  EXPECT_EQ(token_runs().back(), json::array({"admin", "tokens", "list", "owner"}));

  // The id is trimmed too. The revoke names the account and the id, and the row leaves the state
  // without a second listing, as the count of two token runs shows.
  const auto [revoked_ok, revoked] = call("revoke_token", {{"id", " a1 "}});
  ASSERT_TRUE(revoked_ok) << revoked;
  ASSERT_EQ(revoked["capture"]["tokens"].size(), 1u);
  EXPECT_EQ(revoked["capture"]["tokens"][0]["id"], "b2");
  EXPECT_EQ(token_runs().back(), json::array({"admin", "tokens", "revoke", "owner", "a1"}));
  EXPECT_NE(log().find("capture: a token was revoked\n"), std::string::npos) << log();
  // The row went at once, without a listing; the server forgot it too.
  EXPECT_EQ(token_runs().size(), 2u);
  EXPECT_EQ(call("list_tokens").second["capture"]["tokens"].size(), 1u);

  // An id the list does not hold still goes to the server, which refuses it here.
  const auto [unknown_ok, unknown] = call("revoke_token", {{"id", "zz9"}});
  EXPECT_FALSE(unknown_ok);
  EXPECT_EQ(unknown, text("no token zz9 for owner"));
  EXPECT_EQ(state()["capture"]["tokens"].size(), 1u);

  // A new capture account empties the list until it is read again.
  EXPECT_EQ(capture_account("friend")["capture"]["tokens"], json::array());
  const auto [friend_ok, friends] = call("list_tokens");
  ASSERT_TRUE(friend_ok);
  ASSERT_EQ(friends["capture"]["tokens"].size(), 1u);
  EXPECT_EQ(friends["capture"]["tokens"][0]["id"], "c3");
}

// The scripted server waits while the hold file exists, so the listing is still running when the
// account changes.
TEST_F(CaptureCommands, AListingThatEndsAfterTheAccountChangedIsDropped) {
  const auto hold = dir_ / "hold";
  testing::write_file(hold, "");
  control({{"tokens list",
            {{"hold_while", hold.string()},
             {"tokens", json::array({{{"account", "owner"}, {"id", "a1"}},
                                     {{"account", "friend"}, {"id", "c3"}}})}}}});
  capture_account("owner");
  testing::Answer listing;
  // dispatch_command returns at once and the Answer resolves later; eventually waits until the
  // server has recorded the listing run.
  dispatcher_.dispatch_command("main", "list_tokens", "{}", listing.resolver());
  ASSERT_TRUE(testing::eventually([&] { return token_runs().size() == 1; }));
  // The owner picks another capture account while the server still lists the first one's.
  capture_account("friend");
  std::filesystem::remove(hold);
  ASSERT_TRUE(listing.wait());
  EXPECT_TRUE(listing.ok) << listing.json;
  const json answered = json::parse(listing.json);
  // The late answer still succeeds, but it carries the state for friend: owner's listing is thrown
  // away rather than shown under friend.
  EXPECT_EQ(answered["capture"]["account"], "friend");
  EXPECT_EQ(answered["capture"]["tokens"], json::array()) << "owner's a1 is not friend's";
  EXPECT_EQ(state()["capture"]["tokens"], json::array());

  // Listed for the account that is current, it is kept.
  const auto [ok, listed] = call("list_tokens");
  ASSERT_TRUE(ok) << listed;
  ASSERT_EQ(listed["capture"]["tokens"].size(), 1u);
  EXPECT_EQ(listed["capture"]["tokens"][0]["id"], "c3");
}

// The header and the blank line are skipped. An id must be ASCII letters and digits (c-3 and the é
// id go), and a second word with the upload token prefix must follow (d4 and e5 go). A name runs
// to the next quote with no escapes: a1's ends at the quote after the backslash, so laptop is
// lost. A name with no closing quote runs to the line's end. The token word never reaches the
// answer.
TEST_F(CaptureCommands, AListingShowsOnlyTheLinesThatFit) {
  control({{"tokens list",
            {{"stdout_lines",
              json::array({"tokens: 6", "  a1 \t tu_x   name=\"my  \\\"laptop\"  scopes=upload",
                           "b2 tu_y name=\"no end", "c-3 tu_z name=\"hyphen\"",
                           "d4 tk_w name=\"wrong prefix\"", "e5", "f6 tu_v created=2026-01-01", "",
                           "\u00e97 tu_u"})}}}});
  capture_account("owner");
  const auto [ok, answer] = call("list_tokens");
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["capture"]["tokens"], json::parse(R"([
      {"id":"a1","name":"my  \\","scopes":"upload","created":"","last_used":"never"},
      {"id":"b2","name":"no end","scopes":"","created":"","last_used":"never"},
      {"id":"f6","name":"","scopes":"","created":"2026-01-01","last_used":"never"}])"));
}

TEST_F(CaptureCommands, BadAccountsAndIdsAreRefusedBeforeAnyRun) {
  // Each name breaks the 3-to-32 rule: it is empty, too short, or holds a space, a hyphen or a
  // non-ASCII letter. The account is checked before the id, so revoke_token gives the account text
  // too.
  for (const char* account : {"", "ab", "the owner", "-owner", "own\u00e9r"}) {
    capture_account(account);
    for (const char* command : {"list_tokens", "capture_sharex"}) {
      const auto [ok, answer] = call(command);
      EXPECT_FALSE(ok) << command << " " << account;
      EXPECT_EQ(answer, text(bad_account)) << command << " " << account;
    }
    EXPECT_EQ(call("revoke_token", {{"id", "a1"}}).second, text(bad_account)) << account;
  }
  capture_account("owner");
  // Ids allow only ASCII letters and digits, with no underscore, unlike account names, so "--all"
  // cannot reach the server as an option; 65 characters is too long as well.
  for (const char* id : {"", "ab-c", "a_b", "a b", "\u00e9", "--all"}) {
    const auto [ok, answer] = call("revoke_token", {{"id", id}});
    EXPECT_FALSE(ok) << id;
    EXPECT_EQ(answer, text("that is not a token id")) << id;
  }
  EXPECT_EQ(call("revoke_token", {{"id", std::string(65, 'a')}}).second,
            text("that is not a token id"));
  // Every refusal comes before any run, save dialog or log line.
  EXPECT_TRUE(token_runs().empty());
  EXPECT_TRUE(gui_.saves.empty());
  EXPECT_EQ(log(), "");
}

// Each script fails every tokens section the same way. The answer is the first non-blank stderr
// line trimmed, or the exit-code text when stderr holds only blanks.
TEST_F(CaptureCommands, TheServersFailuresAreAnsweredAndChangeNothing) {
  capture_account("owner");
  ASSERT_TRUE(call("list_tokens").first);
  const struct {
    json script;
    const char* answer;
  } cases[] = {
      {{{"exit_code", 3}, {"stderr_lines", json::array({"", "  no such account: owner  "})}},
       "no such account: owner"},
      {{{"exit_code", 3}, {"stderr_lines", json::array({" "})}}, "the command failed (exit 3)"},
  };
  for (const auto& c : cases) {
    json list = c.script;
    // The list section keeps a1, so the listing fails through the exit code alone.
    list["tokens"] = json::array({{{"account", "owner"}, {"id", "a1"}}});
    control({{"tokens list", list},
             {"tokens revoke", c.script},
             {"tokens mint", c.script},
             {"tokens mint --sxcu", c.script}});
    for (const auto& [command, args] : {std::pair<std::string, json>{"list_tokens", {}},
                                        {"revoke_token", {{"id", "a1"}}},
                                        {"make_auto_url", {}},
                                        {"capture_sharex", {}}}) {
      const auto [ok, answer] = call(command, args);
      EXPECT_FALSE(ok) << command;
      EXPECT_EQ(answer, text(c.answer)) << command;
    }
  }
  // No save dialog opens when the mint fails.
  EXPECT_TRUE(gui_.saves.empty()) << "no dialog after a failed mint";
  EXPECT_EQ(log(), "");
}

// The capture account is friend, yet the Auto URL is minted for owner, the first listed account,
// with only the autofetch scope.
TEST_F(CaptureCommands, MakesAnAutoUrlForTheFirstAccount) {
  capture_account("friend");
  const auto [ok, first] = call("make_auto_url");
  ASSERT_TRUE(ok) << first;
  ASSERT_TRUE(first.is_string()) << first;
  const std::string url = first.get<std::string>();
  const std::string head =
      "https://box.pass.tessari.example/in/auto/" + std::string(build::upload_token_prefix);
  // The URL is the https address, then /in/auto/, the upload token prefix and 32 lowercase letters
  // or digits.
  ASSERT_EQ(url.size(), head.size() + 32) << url;
  EXPECT_EQ(url.substr(0, head.size()), head) << url;
  EXPECT_TRUE(std::all_of(url.begin() + head.size(), url.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  })) << url;
  EXPECT_EQ(token_runs().back(),
            json::array({"admin", "tokens", "mint", "owner", "--scopes", "autofetch"}));
  EXPECT_EQ(log(), "discord: a Tessari Auto URL was made\n");

  // Each call mints a new token, so two calls give two different URLs.
  const auto [again_ok, second] = call("make_auto_url");
  ASSERT_TRUE(again_ok);
  EXPECT_NE(second, first);

  // The page got the address; nothing else holds the token.
  const std::string token = url.substr(url.rfind('/') + 1);
  // answers_ is cleared because the make_auto_url answers are meant to hold the URL; after that,
  // no state answer may contain the token.
  answers_.clear();
  const json after = state();
  EXPECT_EQ(after.dump().find(token), std::string::npos);
  expect_nowhere_but_its_place(token);
  // Both URLs have the same length, so the first URL's slash position also cuts out the second's
  // token.
  expect_nowhere_but_its_place(second.get<std::string>().substr(url.rfind('/') + 1));
}

// Traced: surrounding spaces and CRLF are trimmed. Two lines, extra text, plain http, another
// path, a space in the token, empty output and output past the size limit are all refused.
TEST_F(CaptureCommands, AnAutoUrlAnswerMustHaveItsShape) {
  const struct {
    std::string printed;
    std::optional<std::string> url;
  } cases[] = {
      {"  https://box/in/auto/tu_abc \r\n", "https://box/in/auto/tu_abc"},
      {"https://box/in/auto/tu_abc\nhttps://box/in/auto/tu_def\n", std::nullopt},
      {"https://box/in/auto/tu_abc\nminted for owner\n", std::nullopt},
      {"http://box/in/auto/tu_abc\n", std::nullopt},
      {"https://box/api/upload/tu_abc\n", std::nullopt},
      {"https://box/in/auto/tu abc\n", std::nullopt},
      {"", std::nullopt},
      {std::string(70 * 1024, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case scripts a single account, so every mint is for owner and every refused answer's
    // token must be revoked.
    control({{"users", {{"accounts", json::array({{{"name", "owner"}}})}}},
             {"tokens mint", {{"stdout_text", c.printed}}}});
    const auto [ok, answer] = call("make_auto_url");
    if (c.url) {
      EXPECT_TRUE(ok) << c.printed;
      EXPECT_EQ(answer, text(*c.url));
    } else {
      EXPECT_FALSE(ok) << c.printed;
      EXPECT_EQ(answer, text(not_auto_url)) << c.printed;
    }
  }
  // The server kept a token for each refused answer (all but the one cut off past the limit,
  // which may end before it keeps one): each was revoked, by id, and only the one handed over
  // is left.
  const auto minted = minted_ids("owner");
  // Only the first case passes, so it is the first id minted and the one token left; the rest are
  // revoked in mint order.
  ASSERT_GE(minted.size(), std::size(cases) - 1);
  EXPECT_EQ(tokens_left("owner"), std::vector<std::string>{minted.front()});
  const std::vector<std::string> refused(minted.begin() + 1, minted.end());
  EXPECT_EQ(revoke_runs(), refused);
  // One made line for the case that passed, then one revoked line per refused id, in order.
  std::string lines = "discord: a Tessari Auto URL was made\n";
  for (const auto& id : refused)
    lines += "discord: the unused upload token " + id + " was revoked\n";
  EXPECT_EQ(log(), lines) << "made only for the one that passed";
}

TEST_F(CaptureCommands, AnAutoUrlRefusedForPlainHttpLeavesNoToken) {
  // Before the box has an https address the server's own answer is refused.
  control({{"tokens list", {{"tokens", json::array({{{"account", "owner"}, {"id", "a1"}}})}}},
           {"tokens mint", {{"base_url", "http://127.0.0.1:8470"}}}});
  const auto [ok, answer] = call("make_auto_url");
  EXPECT_FALSE(ok);
  EXPECT_EQ(answer, text(not_auto_url));
  const auto minted = minted_ids("owner");
  ASSERT_EQ(minted.size(), 1u);
  // A listing before the mint and one after tell the new token apart. Only its id is revoked, and
  // no made line is logged.
  EXPECT_EQ(token_runs(), (std::vector<json>{
                              {"admin", "tokens", "list", "owner"},
                              {"admin", "tokens", "mint", "owner", "--scopes", "autofetch"},
                              {"admin", "tokens", "list", "owner"},
                              {"admin", "tokens", "revoke", "owner", minted.front()},
                          }));
  EXPECT_TRUE(tokens_left("owner").empty());
  EXPECT_EQ(log(), "discord: the unused upload token " + minted.front() + " was revoked\n");
  // The owner's other token stays.
  capture_account("owner");
  const auto listed = call("list_tokens").second["capture"]["tokens"];
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["id"], "a1");
}

// Only the first listed account counts: ab breaks the name rule although owner follows. No tokens
// run starts in any of the three cases.
TEST_F(CaptureCommands, AnAutoUrlNeedsAFirstAccountWithAGoodName) {
  control({{"users", {{"accounts", json::array()}}}});
  EXPECT_EQ(call("make_auto_url").second, text("no account yet"));
  control({{"users", {{"accounts", json::array({{{"name", "ab"}}, {{"name", "owner"}}})}}}});
  EXPECT_EQ(call("make_auto_url").second, text(bad_account));
  control({{"users", {{"exit_code", 4}, {"stderr_lines", json::array({"database locked"})}}}});
  EXPECT_EQ(call("make_auto_url").second, text("database locked"));
  EXPECT_TRUE(token_runs().empty());
  EXPECT_EQ(log(), "");
}

// The mask keeps the permission bits, set-id and sticky bits included, so 0600 is compared
// exactly.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The dialog opens in downloads_ with the name Tessari.sxcu. The chosen path's missing folders are
// created and the file is written 0600.
TEST_F(CaptureCommands, SavesTheShareXFileWhereTheOwnerChose) {
  control({{"tokens list", {{"tokens", json::array({{{"account", "friend"}, {"id", "c3"}}})}}}});
  capture_account("friend");
  ASSERT_EQ(call("list_tokens").second["capture"]["tokens"].size(), 1u);
  const fs::path chosen = dir_ / "not there yet" / "deeper" / "Tessari.sxcu";
  gui_.saved_as = chosen;

  const auto [ok, answer] = call("capture_sharex");
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(gui_.saves,
            std::vector<std::string>{downloads_.string() +
                                     " | Tessari.sxcu | Save | ShareX uploader | sxcu"});
  EXPECT_EQ(token_runs().back(), json::array({"admin", "tokens", "mint", "friend", "--sxcu"}));
  const std::string file = read_file(chosen);
  EXPECT_TRUE(admin::is_sharex_file(file)) << file;
  EXPECT_EQ(mode_of(chosen), 0600u);
  EXPECT_EQ(answer["capture"]["sharex_file"], chosen.string());
  // The new token is not added to the list, since no listing follows the mint.
  EXPECT_EQ(answer["capture"]["tokens"], json::array()) << "the new token is not listed yet";
  EXPECT_EQ(gui_.opened, std::vector<std::string>{"path:" + chosen.string()});
  EXPECT_EQ(log(),
            "capture: a ShareX upload token was minted\n"
            "capture: the ShareX file was saved and opened\n");

  // The token is in the file and nowhere else.
  const auto file_json = json::parse(file);
  const std::string bearer = file_json["Headers"]["Authorization"];
  // rfind from position 0 is a prefix test; substr(7) drops "Bearer " to leave the token.
  ASSERT_EQ(bearer.rfind("Bearer " + std::string(build::upload_token_prefix), 0), 0u) << bearer;
  expect_nowhere_but_its_place(bearer.substr(7));
}

TEST_F(CaptureCommands, WritesTheServersBytesUnchangedAndReplacesAnOlderFile) {
  capture_account("owner");
  control({{"tokens mint --sxcu", {{"stdout_text", scripted_sharex}}}});
  const fs::path chosen = dir_ / "Tessari.sxcu";
  // The older file is longer and 0644. The result must hold exactly the server's bytes, with no
  // leftover tail, and become 0600.
  std::ofstream(chosen) << "an older, longer file that the new one replaces entirely\n";
  fs::permissions(chosen, fs::perms(0644));
  gui_.saved_as = chosen;
  // A failing opener changes the log line but not the answer: the save still succeeds.
  gui_.opener_error = "no program is set to open Tessari.sxcu";

  const auto [ok, answer] = call("capture_sharex");
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(read_file(chosen), scripted_sharex);
  EXPECT_EQ(mode_of(chosen), 0600u);
  EXPECT_EQ(log(),
            "capture: a ShareX upload token was minted\n"
            "capture: the ShareX file was saved; ShareX did not open it\n");
  expect_nowhere_but_its_place("CANARYscripted");
  // No temporary file is left beside it.
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(CaptureCommands, ACancelledDialogSavesNothingAndRevokesTheMintedToken) {
  control({{"tokens list", {{"tokens", json::array({{{"account", "owner"}, {"id", "a1"}}})}}},
           {"tokens mint --sxcu", {{"stdout_text", scripted_sharex}}}});
  capture_account("owner");
  {
    // saved_as is left unset, so the dialog is cancelled; the earlier sharex_file must survive in
    // the state.
    auto app = shared_.lock();
    app->capture.sharex_file = "/earlier/Tessari.sxcu";
  }
  const auto [ok, answer] = call("capture_sharex");
  EXPECT_FALSE(ok);
  EXPECT_EQ(answer, text("the ShareX file was not saved; its token was revoked"));
  EXPECT_EQ(gui_.saves.size(), 1u);
  EXPECT_TRUE(gui_.opened.empty());
  EXPECT_FALSE(fs::exists(downloads_ / "Tessari.sxcu"));
  EXPECT_EQ(state()["capture"]["sharex_file"], "/earlier/Tessari.sxcu");

  // Told apart from the owner's a1 by a listing before the mint and one after the dialog.
  const auto minted = minted_ids("owner");
  ASSERT_EQ(minted.size(), 1u);
  // A listing before the mint and one after the dialog tell the new id from a1. Only the new id is
  // revoked, and a1 is still listed afterward.
  EXPECT_EQ(token_runs(), (std::vector<json>{
                              {"admin", "tokens", "list", "owner"},
                              {"admin", "tokens", "mint", "owner", "--sxcu"},
                              {"admin", "tokens", "list", "owner"},
                              {"admin", "tokens", "revoke", "owner", minted.front()},
                          }));
  EXPECT_TRUE(tokens_left("owner").empty());
  EXPECT_EQ(log(),
            "capture: a ShareX upload token was minted\n"
            "capture: the ShareX file was not saved\n"
            "capture: the unused upload token " +
                minted.front() + " was revoked\n");
  expect_nowhere_but_its_place("CANARYscripted");
  const auto listed = call("list_tokens").second["capture"]["tokens"];
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["id"], "a1");
}

TEST_F(CaptureCommands, AFileThatCannotBeWrittenIsTheSystemsErrorAndItsTokenIsRevoked) {
  capture_account("owner");
  control({{"tokens mint --sxcu", {{"stdout_text", scripted_sharex}}}});
  // A path below a regular file, and a folder where the file should be, make the write fail with
  // the system's own message in both the answer and the log.
  std::ofstream(dir_ / "a file") << "x";
  fs::create_directories(dir_ / "folder.sxcu");
  const struct {
    fs::path chosen;
    const char* error;
  } cases[] = {
      {dir_ / "a file" / "Tessari.sxcu", "Not a directory (os error 20)"},
      // A folder where the file should be.
      {dir_ / "folder.sxcu", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    gui_.saved_as = c.chosen;
    const std::string before = log();
    const auto [ok, answer] = call("capture_sharex");
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer, text("the ShareX file was not saved: " + std::string(c.error) +
                           "; its token was revoked"));
    // Each case mints a fresh token, so the last minted id is the one this round revoked.
    const std::string id = minted_ids("owner").back();
    EXPECT_EQ(revoke_runs().back(), id);
    EXPECT_EQ(since(log(), before),
              "capture: a ShareX upload token was minted\n"
              "capture: the ShareX file was not saved: " +
                  std::string(c.error) + "\ncapture: the unused upload token " + id +
                  " was revoked\n");
  }
  // Two mints, both revoked. The failed writes leave sharex_file empty and open nothing.
  EXPECT_EQ(minted_ids("owner").size(), 2u);
  EXPECT_TRUE(tokens_left("owner").empty());
  EXPECT_EQ(state()["capture"]["sharex_file"], "");
  EXPECT_TRUE(gui_.opened.empty());
  expect_nowhere_but_its_place("CANARYscripted");
}

// A token that cannot be taken back is named by its id in the log, or said to be unknown, and
// the owner is told where to revoke it; no other token is touched. A listing that shows no new
// token says so only where the server's answer was taken, and so surely made one.
TEST_F(CaptureCommands, AnUnusedTokenThatCannotBeRevokedIsLoggedAndTheOwnerToldWhere) {
  capture_account("owner");
  const std::string where =
      "a token may have been made for owner: revoke it under Capture \u2192 "
      "Upload tokens";
  // The server refuses the revocation with this; it is used in the first round only.
  const json refused = {{"exit_code", 1}, {"stderr_lines", json::array({"database locked"})}};
  // The ShareX file's dialog is cancelled, or its answer refused; the Auto URL's answer refused.
  const struct {
    const char* command;
    const char* mint_section;
    json mint;
    const char* answer;
    const char* area;
    bool taken;  // the server's answer was taken: a token was surely made
  } commands[] = {
      {"capture_sharex",
       "tokens mint --sxcu",
       {{"stdout_text", scripted_sharex}},
       "the ShareX file was not saved",
       "capture",
       true},
      {"capture_sharex",
       "tokens mint --sxcu",
       {{"stdout_text", "{\"Name\": \"CANARYjson\"}"}},
       not_sharex,
       "capture",
       false},
      {"make_auto_url",
       "tokens mint",
       {{"stdout_text", "http://box/in/auto/tu_CANARYhttp\n"}},
       "that did not come back as a Tessari Auto URL",
       "discord",
       false},
  };
  for (const auto& c : commands) {
    // Log lines name the area: capture for the ShareX file, discord for the Auto URL.
    const std::string prefix = std::string(c.area) + ": the unused upload token ";

    // The server refuses the revocation: the token's id is left.
    forget_minted();
    control({{c.mint_section, c.mint}, {"tokens revoke", refused}});
    std::string before = log();
    auto [ok, answer] = call(c.command);
    EXPECT_FALSE(ok) << c.answer;
    EXPECT_EQ(answer, text(std::string(c.answer) + "; " + where)) << c.answer;
    const auto left = tokens_left("owner");
    ASSERT_EQ(left.size(), 1u) << c.answer;
    // The revoke was still tried for the new id, which stays on the server and is named in the
    // log.
    EXPECT_EQ(revoke_runs().back(), left.front()) << c.answer;
    EXPECT_NE(since(log(), before)
                  .find(prefix + left.front() +
                        " could not be revoked (database locked); it is left on "
                        "the server\n"),
              std::string::npos)
        << log();

    // The tokens cannot be listed: nothing tells the minted one apart, and nothing is revoked.
    forget_minted();
    // A failing listing keeps the new token from being told apart from any other, so no revoke is
    // tried.
    control({{c.mint_section, c.mint},
             {"tokens list", {{"exit_code", 3}, {"stderr_lines", json::array({"tokens busy"})}}}});
    before = log();
    const std::size_t revokes = revoke_runs().size();
    std::tie(ok, answer) = call(c.command);
    EXPECT_FALSE(ok) << c.answer;
    EXPECT_EQ(answer, text(std::string(c.answer) + "; " + where)) << c.answer;
    EXPECT_EQ(tokens_left("owner").size(), 1u) << c.answer;
    EXPECT_EQ(revoke_runs().size(), revokes) << c.answer;
    EXPECT_NE(
        since(log(), before)
            .find(std::string(c.area) + ": the unused upload token could not be told apart (the "
                                        "tokens could not be listed before: tokens busy); it may "
                                        "be left on the server\n"),
        std::string::npos)
        << log();

    // The listing after the mint shows no new token: where one was surely made, the owner is
    // told where it may be; else nothing was kept, and nothing is said of it.
    forget_minted();
    // The listing after the mint is empty, so the new token cannot be found.
    control({{c.mint_section, c.mint}, {"tokens list", {{"stdout_lines", {"tokens: 0"}}}}});
    before = log();
    std::tie(ok, answer) = call(c.command);
    EXPECT_FALSE(ok) << c.answer;
    const std::string lost_line = std::string(c.area) +
                                  ": the unused upload token could not be told apart (the listing "
                                  "after the mint shows no new token); it may be left on the "
                                  "server\n";
    // Only the scripted ShareX file was taken, and its dialog is cancelled. A refused answer may
    // not come from a mint at all, so the owner is not told where to look and no token line is
    // logged.
    if (c.taken) {
      EXPECT_EQ(answer, text(std::string(c.answer) + "; " + where)) << c.answer;
      EXPECT_NE(since(log(), before).find(lost_line), std::string::npos) << log();
    } else {
      EXPECT_TRUE(answer.is_string() && answer.get<std::string>().starts_with(c.answer) &&
                  answer.get<std::string>().find(where) == std::string::npos)
          << answer;
      EXPECT_EQ(since(log(), before).find(prefix), std::string::npos) << log();
    }
    // No round here revokes anything.
    EXPECT_EQ(revoke_runs().size(), revokes) << c.answer;
  }
  expect_nowhere_but_its_place("CANARY");
}

TEST_F(CaptureCommands, AnotherTokenMadeWhileTheDialogIsOpenIsNotRevoked) {
  capture_account("owner");
  control({{"tokens mint --sxcu", {{"stdout_text", scripted_sharex}}}});
  // While the owner is at the dialog, an Auto URL is made for the same (first) account.
  gui_.saving = [&] {
    const auto [ok, made] = call("make_auto_url");
    EXPECT_TRUE(ok) << made;
  };
  const auto [ok, answer] = call("capture_sharex");
  EXPECT_FALSE(ok);
  EXPECT_EQ(answer, text("the ShareX file was not saved; a token may have been made for owner: "
                         "revoke it under Capture \u2192 Upload tokens"));
  // With no way to tell which is the ShareX token, nothing is revoked and both tokens stay.
  EXPECT_TRUE(revoke_runs().empty());
  EXPECT_EQ(tokens_left("owner").size(), 2u) << "the Auto URL's token still works";
  EXPECT_EQ(log(),
            "capture: a ShareX upload token was minted\n"
            "discord: a Tessari Auto URL was made\n"
            "capture: the ShareX file was not saved\n"
            "capture: the unused upload token could not be told apart (2 new tokens were "
            "listed); it may be left on the server\n");
}

TEST_F(CaptureCommands, AnAnswerThatIsNotAShareXFileIsRefusedAndNothingIsWritten) {
  capture_account("owner");
  gui_.saved_as = dir_ / "Tessari.sxcu";
  // body is the scripted file without its closing brace, so appended text adds a key and closes
  // the object again.
  const std::string body = scripted_sharex.substr(0, scripted_sharex.size() - 1);
  const struct {
    const char* what;
    std::string printed;
  } cases[] = {
      {"not JSON", "Saved the uploader for owner (CANARY)\n"},
      {"a duplicate key", body + ",\"Name\": \"Tessari\"}"},
      {"a missing key", "{\"Name\": \"Tessari\", \"Headers\": {\"Authorization\": \"CANARY\"}}"},
      {"trailing bytes", scripted_sharex + "\nminted CANARY for owner\n"},
      {"1 MiB", body + ",\"Pad\": \"" + std::string(1024 * 1024, 'x') + "\"}"},
      {"the lower-case header",
       "{\"Version\":\"1\",\"Name\":\"Tessari\",\"DestinationType\":"
       "\"FileUploader\",\"RequestMethod\":\"POST\",\"RequestURL\":"
       "\"/api/upload\",\"Headers\":{\"authorization\":\"CANARY\"},"
       "\"FileFormName\":\"file\"}"},
  };
  for (const auto& c : cases) {
    control({{"tokens mint --sxcu", {{"stdout_text", c.printed}}}});
    const auto [ok, answer] = call("capture_sharex");
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(answer, text(not_sharex)) << c.what;
  }
  // Every refusal comes before the dialog, so nothing is saved.
  EXPECT_TRUE(gui_.saves.empty());
  EXPECT_FALSE(fs::exists(dir_ / "Tessari.sxcu"));
  // The server kept a token for each (but perhaps the one cut off past the limit): each was
  // revoked, by id.
  const auto minted = minted_ids("owner");
  // Every minted token is revoked in mint order, one log line each; the 1 MiB case may end before
  // the server keeps a token.
  EXPECT_GE(minted.size(), std::size(cases) - 1);
  EXPECT_TRUE(tokens_left("owner").empty());
  EXPECT_EQ(revoke_runs(), minted);
  std::string lines;
  for (const auto& id : minted)
    lines += "capture: the unused upload token " + id + " was revoked\n";
  EXPECT_EQ(log(), lines);
  expect_nowhere_but_its_place("CANARY");
}

TEST_F(CaptureCommands, TheDropWatchReadsTheAccountsWhenNoneIsKnown) {
  // With no accounts known, switching the watch on runs a users listing, makes the first account,
  // owner, the drop owner and sets the instance to restart.
  const auto [ok, answer] = call("set_drop_watch", {{"on", true}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["settings"]["drop_watch"], true);
  EXPECT_EQ(answer["settings"]["drop_owner"], "owner");
  EXPECT_EQ(runs().back()["args"], json::array({"admin", "users"}));
  EXPECT_EQ(log(),
            "drop folder: watch on\n"
            "drop folder: owned by owner; the instance restarts to watch it\n");
  {
    auto app = shared_.lock();
    EXPECT_EQ(app->supervision.after_stop, AfterStop::restart);
    drop_restart(*app);
  }

  // Known accounts are not read again; switching off gives up the owner.
  const std::size_t before = runs().size();
  const auto [off_ok, off] = call("set_drop_watch", {{"on", false}});
  ASSERT_TRUE(off_ok) << off;
  EXPECT_EQ(off["settings"]["drop_owner"], "");
  EXPECT_EQ(runs().size(), before);
}

TEST_F(CaptureCommands, AFailedListingLeavesTheWatchOnWithoutAnOwner) {
  control({{"users", {{"exit_code", 5}, {"stderr_lines", json::array({"database locked"})}}}});
  // The listing's stderr line is the answer, but the watch stays on with no owner, and only the
  // watch line is logged.
  const auto [ok, answer] = call("set_drop_watch", {{"on", true}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(answer, text("database locked"));
  const json now = state();
  EXPECT_EQ(now["settings"]["drop_watch"], true);
  EXPECT_EQ(now["settings"]["drop_owner"], "");
  EXPECT_EQ(log(), "drop folder: watch on\n");
}

TEST_F(CaptureCommands, WritesTheObsProfileForTheGpuVerdict) {
  for (const std::uint8_t verdict : {std::uint8_t{0}, std::uint8_t{3}}) {
    {
      auto app = shared_.lock();
      app->gpu.verdict = verdict;
    }
    const fs::path picked = dir_ / ("picked " + std::to_string(verdict));
    gui_.picked = picked;
    const auto [ok, answer] = call("capture_obs");
    ASSERT_TRUE(ok) << answer;
    // Verdict 3 must give the jim_nvenc encoder and verdict 0 the x264 one; basic.ini must match
    // capture::basic_ini for the capture folder.
    const std::string encoder = verdict == 3 ? "jim_nvenc" : "x264";
    EXPECT_EQ(answer["capture"]["encoder"], encoder);
    // The profile goes into a Tessari folder under the picked folder, and that folder is opened.
    EXPECT_EQ(answer["capture"]["obs_folder"], (picked / "Tessari").string());
    EXPECT_EQ(read_file(picked / "Tessari" / "basic.ini"),
              capture::basic_ini(capture_dir_.string(), encoder));
    EXPECT_EQ(gui_.opened.back(), "path:" + (picked / "Tessari").string());
  }
  // The folder picker opens in downloads_.
  EXPECT_EQ(gui_.pickers.front(), downloads_.string() + " | Where should the profile go?");
  EXPECT_EQ(log(), "capture: an OBS profile was written\ncapture: an OBS profile was written\n");
}

// gui_.picked is unset, so the picker is cancelled: the call still succeeds with an empty
// obs_folder, and the failing opener is never reached.
TEST_F(CaptureCommands, ACancelledPickerWritesNothingAndLogsNothing) {
  gui_.opener_error = "no file manager";
  const auto [ok, answer] = call("capture_obs");
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["capture"]["obs_folder"], "");
  EXPECT_TRUE(gui_.opened.empty());
  EXPECT_EQ(log(), "");

  // A failing opener does not stop the profile.
  gui_.picked = dir_ / "picked";
  const auto [written_ok, written] = call("capture_obs");
  ASSERT_TRUE(written_ok) << written;
  EXPECT_TRUE(fs::exists(dir_ / "picked" / "Tessari" / "basic.ini"));
  EXPECT_EQ(log(), "capture: an OBS profile was written\n");

  // A regular file as the picked folder makes creating Tessari beneath it fail, and the system's
  // error text becomes the answer.
  std::ofstream(dir_ / "a file") << "x";
  gui_.picked = dir_ / "a file";
  EXPECT_EQ(call("capture_obs").second, text("Not a directory (os error 20)"));
}

}  // namespace
}  // namespace tessari
