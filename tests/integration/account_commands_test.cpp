// The account, Discord and Pass-token commands through the dispatcher, against a private copy
// of the stand-in server in the install folder: what the page gets back, what the server was
// given (its record), and that no secret reaches argv, the log, config.json or the state answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/credentials/credential_cache.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/dispatcher.hpp"
#include "core/ipc/runtime.hpp"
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

// The three refusal sentences are compared whole against the page's answer, so any change to their
// wording must also be made where the dispatcher produces them.
constexpr const char* bad_account =
    "that is not an account name: 3 to 32 letters, digits or underscore";
constexpr const char* bad_user_id = "that is not a Discord user id: 17 to 20 digits, nothing else";
constexpr const char* bad_guild = "that is not a Discord server id: 15 to 25 digits, nothing else";
// Every secret the tests type carries this word.
constexpr const char* canary = "CANARY";

// Wraps a sentence as a JSON string, because a refused call answers with a bare string rather than
// an object, and comparing against a plain std::string would not match.
json text(const std::string& value) {
  return value;
}

// An App of fakes ready to run on a folder store, with the stand-in server in its install
// folder; with `real_keyring` the private session's keyring instead of the fake one.
class AccountCommands : public testing::StandinCommands {
 protected:
  // The lambda runs on the TestApp before the commands start. With the real keyring, it first
  // removes any entries left by an earlier run, then swaps in a keyring-backed cache, so a test
  // can only read what it stored itself.
  explicit AccountCommands(bool real_keyring = false)
      : StandinCommands([real_keyring](testing::TestApp& t) {
          if (real_keyring) {
            clear_keyring();
            t.app.credentials = credentials::new_credential_cache();
          }
        }),
        real_keyring_(real_keyring) {}
  // The runtime is shut down first. Only then are the keyring entries removed, so the next test
  // also starts with none.
  ~AccountCommands() override {
    testing::shut_down_or_give_up(runtime_);
    if (real_keyring_) clear_keyring();
  }

  static void clear_keyring() {
    auto cache = credentials::new_credential_cache();
    // Each known entry name is removed, and the result is discarded: a name that was never stored,
    // or a failed removal, does not stop the cleanup.
    for (std::string_view name : credentials::entry_names) (void)cache->remove(name);
  }

  fs::path install() const { return install_; }
  fs::path server() const { return install_ / "tessari-server.exe"; }

  // Loads config.json as the app wrote it. A failed load marks the test failed but still returns a
  // default Config, so the caller's later checks run instead of crashing.
  Config saved() const {
    auto loaded = load_config(config_file_);
    EXPECT_TRUE(loaded.ok());
    return loaded.ok() ? std::move(loaded).value() : Config{};
  }
  // Lets a test tell "never written" apart from "written with defaults", which saved() alone
  // cannot do.
  bool config_written() const { return fs::exists(config_file_); }

  // Where a secret must never be: the log, config.json, the server's record and its account
  // book, and every answer the page got.
  void expect_no_canary() const { expect_nowhere(canary, {"tessari-server.state.json"}); }

  // Remembered so that the destructor clears the keyring only when this fixture used it.
  bool real_keyring_;
};

// The route flag turns from false to true on the first account. " owner " is trimmed to owner, and
// the record then shows one create run followed by a listing.
TEST_F(AccountCommands, MakesTheFirstAccountThenASecond) {
  EXPECT_EQ(state()["route"]["account"], false);

  // 18 bytes as typed, with inner and trailing spaces, so that any trimming or added newline would
  // change stdin_bytes.
  const std::string password = "CANARY-pass word 1";
  const auto [ok, answer] = call("add_account", {{"name", " owner "}, {"password", password}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["discord"]["accounts"], json::array({"owner"}));
  EXPECT_EQ(answer["route"]["account"], true);
  EXPECT_TRUE(saved().accounts_seen);
  EXPECT_NE(log().find("account: account owner created"), std::string::npos) << log();

  // The server's record filtered to runs whose arguments begin with these words.
  const auto creates = runs_of({"admin", "users", "create"});
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0]["args"], json::array({"admin", "users", "create", "owner"}));
  EXPECT_EQ(creates[0]["stdin_bytes"], password.size()) << "as typed: not trimmed, no line end";
  // The accounts list in the answer comes from this listing, which runs after the make.
  EXPECT_EQ(runs().back()["args"], json::array({"admin", "users"})) << "listed after the make";

  // A second make appends to the list in listing order: owner first, then friend_2.
  const auto [second_ok, second] =
      call("add_account", {{"name", "friend_2"}, {"password", "CANARY-second"}});
  ASSERT_TRUE(second_ok) << second;
  EXPECT_EQ(second["discord"]["accounts"], json::array({"owner", "friend_2"}));
  expect_no_canary();
}

// Who may register is saved before any account exists. The test then expects the first make to be
// what brings about a restart.
TEST_F(AccountCommands, TheFirstAccountHandsTheServerWhoMayRegister) {
  ASSERT_TRUE(call("save_registration", {{"mode", "open"}, {"role", ""}}).first);
  {
    // The braces end the locked handle before the next dispatch call takes the app again.
    auto app = shared_.lock();
    // Dropped here, so the restart checked at the end cannot be left over from save_registration.
    drop_restart(*app);
  }
  ASSERT_TRUE(call("add_account", {{"name", "owner"}, {"password", "CANARY-pass"}}).first);
  EXPECT_NE(log().find("account: the first account exists; who may register takes over"),
            std::string::npos)
      << log();
  auto app = shared_.lock();
  EXPECT_EQ(app->supervision.after_stop, AfterStop::restart);
}

TEST_F(AccountCommands, RefusesBadNamesBeforeAnyRun) {
  // Too short (2), too long (33), starting with a dash like an option, a space, a non-ASCII
  // letter, a hyphen, shell syntax, and empty.
  const std::string names[] = {"ab",     std::string(33, 'n'), "-owner",
                               "--help", "the owner",          "ówner",
                               "own-er", "$(reboot)",          ""};
  for (const auto& name : names) {
    const auto [ok, answer] = call("add_account", {{"name", name}, {"password", "CANARY-pass"}});
    EXPECT_FALSE(ok) << name;
    EXPECT_EQ(answer, text(bad_account)) << name;
  }
  // Name checks happen before any server run. A refusal leaves no record, no config.json and no
  // log line.
  EXPECT_TRUE(runs().empty()) << "no name reached the server";
  EXPECT_FALSE(config_written());
  EXPECT_EQ(log(), "");
  expect_no_canary();
}

TEST_F(AccountCommands, TheServerDecidesOnPasswordsAndTakenNames) {
  control({{"users", {{"accounts", json::array({{{"name", "owner"}}})}}}});
  // The app does not check password length itself. Each case sends the password through and the
  // sentence comes from the server, so each costs exactly one create run.
  const struct {
    const char* what;
    std::string name;
    std::string password;
    const char* sentence;
  } cases[] = {
      {"an empty password", "friend", "", "password too short: at least 8 characters"},
      {"a short password", "friend", "CANARY", "password too short: at least 8 characters"},
      {"10 KiB", "friend", "CANARY" + std::string(10 * 1024, 'p'),
       "password too long: at most 1024 bytes"},
      {"a taken name", "owner", "CANARY-long-enough", "account owner already exists"},
  };
  // 10 KiB plus "CANARY" is 10,246 bytes, all written to the server's stdin, even though it ends
  // up refused.
  for (const auto& c : cases) {
    const std::size_t before = runs().size();
    const auto [ok, answer] = call("add_account", {{"name", c.name}, {"password", c.password}});
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(answer, text(c.sentence)) << c.what;
    const auto now = runs();
    // A refused make is not followed by a listing, so the record grows by one run per case.
    ASSERT_EQ(now.size(), before + 1) << c.what << ": one make, no listing after a refusal";
    EXPECT_EQ(now.back()["args"], json::array({"admin", "users", "create", c.name})) << c.what;
    EXPECT_EQ(now.back()["stdin_bytes"], c.password.size()) << c.what;
  }
  // With no successful make and no listing, the page's accounts list stays empty.
  EXPECT_EQ(state()["discord"]["accounts"], json::array());
  EXPECT_FALSE(config_written());
  // Refusals go back to the page only. The log gets no "account:" line.
  EXPECT_EQ(log().find("account:"), std::string::npos) << log();
  expect_no_canary();
}

TEST_F(AccountCommands, WhatTheServerAnswersOnAMake) {
  const struct {
    const char* what;
    json script;
    bool ok;
    // For a success, a substring looked for in the log; for a failure, the exact page answer.
    std::string answer;  // the page's error, or the log line of a success
  } cases[] = {
      {"garbage",
       {{"stdout_lines", json::array({"\x01 ~~~ \xe2\x80\x8b garbage ~~~", "more"})}},
       true,
       "account: \x01 ~~~ \xe2\x80\x8b garbage ~~~"},
      {"nothing", {{"stdout_lines", json::array()}}, true, "account: \n"},
      {"a message and exit 3",
       {{"exit_code", 3}, {"stderr_lines", json::array({"", " disk full "})}},
       false,
       "disk full"},
      {"exit 3 and no message",
       {{"exit_code", 3}, {"stderr_lines", json::array({" "})}},
       false,
       "the command failed (exit 3)"},
  };
  // Each case uses a new name (user_0, user_1, ...).
  int n = 0;
  for (const auto& c : cases) {
    // Each call to control replaces the create script before its case runs.
    control({{"users create", c.script}});
    const std::string name = "user_" + std::to_string(n++);
    const auto [ok, answer] = call("add_account", {{"name", name}, {"password", "CANARY-pass"}});
    EXPECT_EQ(ok, c.ok) << c.what << ": " << answer;
    if (c.ok) {
      // On success only the first stdout line is looked for, as given. No stdout at all still logs
      // "account: " followed by the line end.
      EXPECT_NE(log().find(c.answer), std::string::npos) << c.what << "\n" << log();
    } else {
      // With exit 3, the blank stderr line is skipped and " disk full " arrives trimmed. Stderr
      // with only blanks gives the generic sentence with the exit code.
      EXPECT_EQ(answer, text(c.answer)) << c.what;
    }
  }
  expect_no_canary();
}

TEST_F(AccountCommands, AServerThatEndsBeforeReadingThePasswordNeitherHangsNorKillsTheApp) {
  control({{"users create",
            {{"read_stdin", false},
             {"exit_code", 1},
             {"stderr_lines", json::array({"closed before reading"})}}}});
  // Beyond a pipe's buffer too, so that the write meets a closed pipe.
  for (const std::size_t size : {std::size_t{10 * 1024}, std::size_t{256 * 1024}}) {
    // 256 KiB is large enough that the app's write cannot all fit in the pipe before the server
    // has gone. The answer must still be the server's stderr line.
    const auto [ok, answer] =
        call("add_account", {{"name", "owner"}, {"password", "CANARY" + std::string(size, 'x')}});
    EXPECT_FALSE(ok) << size;
    EXPECT_EQ(answer, text("closed before reading")) << size;
    // The record has no stdin_bytes, because the server never read any.
    EXPECT_FALSE(runs().back().contains("stdin_bytes"));
  }
  // A later call still gets an answer, so the failed write neither blocked the dispatcher nor
  // ended the process.
  EXPECT_TRUE(call("ui_state").first) << "the app still answers";
  expect_no_canary();
}

TEST_F(AccountCommands, ListsTheAccountsOrSaysWhyNot) {
  // Only owner carries a Discord id. It becomes owner_id, and owner alone appears in
  // linked_accounts.
  control({{"users",
            {{"accounts", json::array({{{"name", "owner"}, {"discord", "123456789012345678"}},
                                       {{"name", "friend"}}})}}}});
  const auto [ok, answer] = call("list_accounts");
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["discord"]["accounts"], json::array({"owner", "friend"}));
  EXPECT_EQ(answer["discord"]["owner_id"], "123456789012345678");
  EXPECT_EQ(answer["discord"]["linked_accounts"], json::array({"owner"}));

  control({{"users", {{"exit_code", 4}, {"stderr_lines", json::array({"database is locked"})}}}});
  const auto [failed_ok, failed] = call("list_accounts");
  EXPECT_FALSE(failed_ok);
  EXPECT_EQ(failed, text("database is locked"));
  // The accounts from the earlier good listing survive the failed one in the state answer.
  EXPECT_EQ(state()["discord"]["accounts"], json::array({"owner", "friend"}))
      << "a failed listing keeps the picture";

  // A store that is not set up: its sentence, and nothing runs.
  {
    auto app = shared_.lock();
    // A default Storage is a store that is not set up, so the listing is refused with a sentence
    // before any run.
    app->config.storage = Storage{};
  }
  const std::size_t before = runs().size();
  const auto [env_ok, env_error] = call("list_accounts");
  EXPECT_FALSE(env_ok);
  EXPECT_TRUE(env_error.is_string() && !env_error.get<std::string>().empty()) << env_error;
  EXPECT_EQ(runs().size(), before);
}

TEST_F(AccountCommands, LinksAndUnlinksTheOwnersDiscordId) {
  // Before any account exists, both commands refuse with the same sentence, and that refusal shows
  // in the state.
  for (const char* command : {"link_discord_user", "unlink_discord_user"}) {
    const json args = std::string(command) == "link_discord_user"
                          ? json{{"id", "123456789012345678"}}
                          : json::object();
    const auto [ok, answer] = call(command, args);
    EXPECT_FALSE(ok) << command;
    EXPECT_EQ(answer, text("no account yet")) << command;
  }
  EXPECT_EQ(state()["discord"]["owner_refused"], true);
  EXPECT_EQ(state()["discord"]["owner_said"], "no account yet");

  // From here on the listing has two accounts, owner and friend.
  control({{"users", {{"accounts", json::array({{{"name", "owner"}}, {{"name", "friend"}}})}}}});
  // 16 digits, 21 digits, a trailing letter, only letters, an inner space, a leading minus, and
  // empty.
  const char* bad_ids[] = {"1234567890123456",
                           "123456789012345678901",
                           "12345678901234567a",
                           "abcdefghijklmnopqr",
                           "1234567890 12345678",
                           "-123456789012345678",
                           ""};
  for (const char* id : bad_ids) {
    const std::size_t before = runs().size();
    const auto [ok, answer] = call("link_discord_user", {{"id", id}});
    EXPECT_FALSE(ok) << id;
    EXPECT_EQ(answer, text(bad_user_id)) << id;
    const auto now = runs();
    // The listing runs before the id is checked, so each bad id costs one listing and no link run.
    ASSERT_EQ(now.size(), before + 1) << id << ": the listing runs, the link does not";
    EXPECT_EQ(now.back()["args"], json::array({"admin", "users"})) << id;
  }
  // The state keeps the last refusal sentence in owner_said.
  EXPECT_EQ(state()["discord"]["owner_said"], bad_user_id);
  EXPECT_TRUE(runs_of({"admin", "users", "link"}).empty());

  // Surrounding spaces are trimmed, and the link run names owner with the bare 18-digit id.
  const auto [linked_ok, linked] = call("link_discord_user", {{"id", " 123456789012345678 "}});
  ASSERT_TRUE(linked_ok) << linked;
  EXPECT_EQ(runs_of({"admin", "users", "link"}).back()["args"],
            json::array({"admin", "users", "link", "owner", "123456789012345678"}));
  EXPECT_EQ(linked["discord"]["owner_said"], "linked");
  EXPECT_EQ(linked["discord"]["owner_refused"], false);
  EXPECT_EQ(linked["discord"]["owner_id"], "123456789012345678");
  EXPECT_EQ(linked["discord"]["linked_accounts"], json::array({"owner"}));
  EXPECT_NE(log().find("account: Discord user id linked"), std::string::npos);

  const auto [unlinked_ok, unlinked] = call("unlink_discord_user");
  ASSERT_TRUE(unlinked_ok) << unlinked;
  EXPECT_EQ(unlinked["discord"]["owner_said"], "unlinked");
  EXPECT_EQ(unlinked["discord"]["owner_id"], "");
  EXPECT_EQ(unlinked["discord"]["linked_accounts"], json::array());

  // A second unlink still succeeds, and says there was no link to remove.
  const auto [again_ok, again] = call("unlink_discord_user");
  ASSERT_TRUE(again_ok) << again;
  EXPECT_EQ(again["discord"]["owner_said"], "no Discord link");

  // The listing keeps owner, but the link run exits 2. Its stderr becomes the answer and
  // owner_refused turns true.
  control({{"users", {{"accounts", json::array({{{"name", "owner"}}})}}},
           {"users link", {{"exit_code", 2}, {"stderr_lines", json::array({"discord is down"})}}}});
  const auto [failed_ok, failed] = call("link_discord_user", {{"id", "123456789012345678"}});
  EXPECT_FALSE(failed_ok);
  EXPECT_EQ(failed, text("discord is down"));
  EXPECT_EQ(state()["discord"]["owner_refused"], true);
}

TEST_F(AccountCommands, BindsADiscordServer) {
  control({{"users", {{"accounts", json::array({{{"name", "owner"}}, {{"name", "friend"}}})}}}});
  ASSERT_TRUE(call("list_accounts").first);
  // The count after one listing. The refused binds below must not add to it.
  const std::size_t listed = runs().size();

  // "Just me" for an account without a Discord id: refused before anything runs.
  const auto [gated_ok, gated] = call(
      "bind_discord", {{"guild", "123456789012345678"}, {"account", "owner"}, {"justMe", true}});
  // "Just me" needs the account's Discord id, and owner has none. The gate refuses without running
  // anything.
  EXPECT_FALSE(gated_ok);
  EXPECT_EQ(gated, text("link your Discord user id first"));
  // Unlike the bad ids below, the gate leaves the bind state empty rather than "refused".
  EXPECT_EQ(state()["discord"]["state"], "") << "the gate does not mark the bind refused";

  // Guilds of 14 and 26 digits, a word and an option-like value; then account names that start
  // with a dash or are too short.
  const struct {
    std::string guild;
    std::string account;
    const char* sentence;
  } bad[] = {
      {"12345678901234", "owner", bad_guild},
      {std::string(26, '1'), "owner", bad_guild},
      {"guild", "owner", bad_guild},
      {"--person", "owner", bad_guild},
      {"123456789012345678", "-x", bad_account},
      {"123456789012345678", "ab", bad_account},
  };
  for (const auto& c : bad) {
    const auto [ok, answer] =
        call("bind_discord", {{"guild", c.guild}, {"account", c.account}, {"justMe", false}});
    EXPECT_FALSE(ok) << c.guild << " " << c.account;
    EXPECT_EQ(answer, text(c.sentence)) << c.guild << " " << c.account;
  }
  EXPECT_EQ(runs().size(), listed) << "no refused bind reached the server";
  // Validation refusals do mark the bind state refused, unlike the gate above.
  EXPECT_EQ(state()["discord"]["state"], "refused");
  // Either nothing was written, or no guild was saved.
  EXPECT_FALSE(config_written() && !saved().discord.guild_id.empty());

  // Guild and account are trimmed before they reach the bind run and config.json.
  const auto [ok, bound] =
      call("bind_discord",
           {{"guild", " 123456789012345678 "}, {"account", " friend "}, {"justMe", false}});
  ASSERT_TRUE(ok) << bound;
  // With justMe false there is no --person flag. The account saved is friend, as given, and not
  // owner.
  EXPECT_EQ(runs().back()["args"],
            json::array({"admin", "bot", "bind", "123456789012345678", "friend", "--no-register"}));
  EXPECT_EQ(bound["discord"]["bound"], "bound");
  EXPECT_EQ(bound["discord"]["state"], "linked");
  EXPECT_EQ(bound["discord"]["guild_id"], "123456789012345678");
  EXPECT_EQ(saved().discord.account, "friend");
  EXPECT_NE(log().find("discord: guild 123456789012345678 bound to friend"), std::string::npos);

  // Just me, once the owner's id is linked: the bind says --person.
  ASSERT_TRUE(call("link_discord_user", {{"id", "123456789012345678"}}).first);
  // After the link, owner has an id, so the gate passes and the run carries --person.
  const auto [again_ok, again] = call(
      "bind_discord", {{"guild", "123456789012345678"}, {"account", "owner"}, {"justMe", true}});
  ASSERT_TRUE(again_ok) << again;
  EXPECT_EQ(runs().back()["args"], json::array({"admin", "bot", "bind", "123456789012345678",
                                                "owner", "--person", "--no-register"}));
  // The second bind answers "rebound", and the state word adds "just me".
  EXPECT_EQ(again["discord"]["bound"], "rebound");
  EXPECT_EQ(again["discord"]["state"], "linked · just me");
  EXPECT_TRUE(saved().discord.just_me);

  // A failed bind: refused, and the earlier word and settings stay.
  control({{"users", {{"accounts", json::array({{{"name", "owner"}}})}}},
           {"bot bind", {{"exit_code", 1}, {"stderr_lines", json::array({"bot not invited"})}}}});
  // A guild other than the bound one. The run fails with the bot's stderr line.
  const auto [failed_ok, failed] = call(
      "bind_discord", {{"guild", "999999999999999999"}, {"account", "owner"}, {"justMe", false}});
  EXPECT_FALSE(failed_ok);
  EXPECT_EQ(failed, text("bot not invited"));
  // The failure only sets the state to refused. The previous bound word and guild id stay.
  const json after = state()["discord"];
  EXPECT_EQ(after["state"], "refused");
  EXPECT_EQ(after["bound"], "rebound");
  EXPECT_EQ(after["guild_id"], "123456789012345678");
}

TEST_F(AccountCommands, SettingsCommandsAnswerTheStateOrTheirSentence) {
  // Four digits fails the 17-to-20 digit rule for a role id.
  const auto [role_ok, role] = call("save_registration", {{"mode", "role"}, {"role", "1234"}});
  EXPECT_FALSE(role_ok);
  EXPECT_EQ(role, text("that is not a Discord role id: 17 to 20 digits, nothing else"));
  // The padded 18-digit role is trimmed and saved, and saving it logs a supervisor restart.
  const auto [open_ok, open] =
      call("save_registration", {{"mode", "role"}, {"role", " 123456789012345678 "}});
  ASSERT_TRUE(open_ok) << open;
  EXPECT_EQ(open["storage"]["registration"], "role");
  EXPECT_EQ(open["storage"]["registration_role"], "123456789012345678");
  EXPECT_NE(log().find("supervisor: restarting on who may register"), std::string::npos);

  // Both switches are reported back in the state, and saving them also logs a restart.
  const auto [switches_ok, switches] =
      call("save_discord_switches", {{"uploadForm", false}, {"enrichUpload", true}});
  ASSERT_TRUE(switches_ok) << switches;
  EXPECT_EQ(switches["discord"]["upload_form"], false);
  EXPECT_EQ(switches["discord"]["enrich_upload"], true);
  EXPECT_NE(log().find("supervisor: restarting on the new Discord switches"), std::string::npos);
}

// The same commands, but the credentials go through the session keyring instead of the fake.
class PassTokenInTheKeyring : public AccountCommands {
 protected:
  PassTokenInTheKeyring() : AccountCommands(true) {}
};

// The token carries the canary, so the final check shows it reached only the keyring.
TEST_F(PassTokenInTheKeyring, IsStoredThereAndNowhereElse) {
  const std::string token = "tsp_CANARY0123456789abcdefXYZ";
  // The same token without the tsp_ prefix is refused.
  const auto [refused_ok, refused] = call("save_token", {{"token", "CANARY0123456789abcdefXYZ"}});
  EXPECT_FALSE(refused_ok);
  EXPECT_EQ(refused,
            text("that is not a Pass token: it begins tsp_ and the portal shows it whole"));

  // Two spaces, the 29-character token and a newline are trimmed back to the 29 characters that
  // get stored.
  const auto [ok, answer] = call("save_token", {{"token", "  " + token + "\n"}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer["token"]["set"], true);
  // The state shows only that a token is set and its length, never the token itself.
  EXPECT_EQ(answer["token"]["length"], token.size());
  EXPECT_NE(log().find("token: stored in the keyring"), std::string::npos) << log();
  EXPECT_NE(log().find("supervisor: restarting on the new token"), std::string::npos) << log();

  // What a fresh store reads from the keyring.
  auto fresh = credentials::new_credential_cache()->get(credentials::pass_token);
  // A separate cache reading the keyring returns the token exactly, so it was stored there and not
  // only held in memory.
  ASSERT_TRUE(fresh.ok()) << fresh.error().text();
  ASSERT_TRUE(fresh->has_value());
  EXPECT_EQ((*fresh)->expose(), token);

  // An empty field keeps it.
  const auto [kept_ok, kept] = call("save_token", {{"token", ""}});
  ASSERT_TRUE(kept_ok) << kept;
  EXPECT_EQ(kept["token"]["length"], token.size());
  expect_no_canary();
}

}  // namespace
}  // namespace tessari
