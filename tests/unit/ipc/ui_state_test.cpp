/*
 * Tests that the host's UI state answer says what the page expects. build_ui_state reads a
 * TestApp's App into a UiState record, and ui_state_json writes that record as compact JSON;
 * build_ui_state_json does both steps. Golden files pin two whole answers, with their placeholders
 * filled in from the test folder and the build. ReadBack re-reads an answer with the strict reader
 * so that key order, null parts and escaping can be checked by path. Most tests build a fresh
 * TestApp for each case, set config, credentials, supervision or storage fields, then compare the
 * record's words, kinds and figures.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/build_settings.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/ui_state_json.hpp"
#include "core/json/reader.hpp"
#include "core/update/update_texts.hpp"
#include "support/read_file.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using platform::ChildKind;
using testing::TestApp;

// A std::string copy, so that host words can be built by concatenation, e.g. "box." + kDomain.
const std::string kDomain(build::pass_domain);

// Each match is replaced from left to right. The search resumes just past the inserted text (at +
// to.size()), so text that brings `from` back in is not replaced again and the loop still ends.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A golden answer with the test folder and the build's values put in place; one trailing line
// break of the file is not part of the answer.
std::string golden(const TestApp& t, const std::string& file) {
  // TESSARI_TEST_DATA is the test data root; both golden files live in its ui_state folder.
  std::string text = testing::read_file(std::string(TESSARI_TEST_DATA) + "/ui_state/" + file);
  EXPECT_FALSE(text.empty()) << file;
  // Only one '\n' is dropped, so a file that ends in two line breaks still fails the comparison.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // Each placeholder takes the test's own folder or a build constant, so the golden files hold no
  // folder or build-specific text.
  text = replace_all(std::move(text), "{dir}", t.dir.string());
  text = replace_all(std::move(text), "{version}", build::version);
  text = replace_all(std::move(text), "{server_version}", build::server_version);
  text = replace_all(std::move(text), "{pass_token_prefix}", build::pass_token_prefix);
  return replace_all(std::move(text), "{pass_domain}", build::pass_domain);
}

// Both children running on a folder store, the box named, a Pass token stored and accepted,
// the tunnel up, accounts listed and a few settings that show in the answer. No statistics
// are held yet.
void make_full_box(TestApp& t) {
  // The fields below are layered on top of what testing::make_running sets. Each one is chosen so
  // that its part of running.json carries a non-default value.
  testing::make_running(t, "box");
  Config& c = t.app.config;
  c.storage.region = "auto";
  c.discord.guild_id = "123456789012345678";
  c.discord.account = "owner";
  c.discord.just_me = true;
  c.keep_awake = true;
  c.drop_watch = true;
  c.drop_folder_owner = "owner";
  c.registration = Registration::role;
  c.registration_role = "987654321098765432";
  // last_move is built from three values; LastMoveNamesItsStore shows that the middle one is the
  // provider word and the last one is the clip count.
  c.last_move = {"2026-10-01 12:00", "b2", 40};
  c.accounts_seen = true;
  // A b2 bucket that differs from the live store, so the kept part is written.
  // KeptStoreOnlyForAnotherBucketProvider shows that only such a provider is shown.
  c.kept = Storage{Provider::b2, "https://s3.b2.example", "old-clips", "", "", true, ""};
  t.store(credentials::s3_access_kept, "kept-access-id");
  t.store(credentials::s3_secret_kept, "kept-secret-value");
  t.app.pass.attached = true;
  t.app.accounts.names = {"owner", "friend"};
  t.app.accounts.linked_accounts = {"owner"};
  t.app.accounts.read = AccountsRead::read;
  t.app.discord.owner_id = "111122223333444455";
  t.app.discord.owner_said = "linked";
  t.app.discord.owner_kind = admin::LinkOutcome::linked;
  t.app.discord.bound = "bound";
  t.app.capture.account = "owner";
  // The file sits under t.dir, so the golden answer holds it through the {dir} placeholder.
  t.app.capture.sharex_file = (t.dir / "profile" / "Downloads" / "Tessari.sxcu").string();
  // Verdict 3 maps to the NVENC line and the "jim_nvenc" encoder, per the gpu table in
  // DiscordHeadWordItsKindGpuAndEncoder.
  t.app.gpu.verdict = 3;
  t.app.update.built_in = true;
  t.app.storage.cap_saved = true;
}

// A default TestApp must give the first_run.json answer byte for byte.
TEST(UiStateJson, FirstRunMatchesTheGoldenAnswer) {
  TestApp t;
  EXPECT_EQ(build_ui_state_json(t.app), golden(t, "first_run.json"));
}

// The state set by make_full_box must give running.json byte for byte.
TEST(UiStateJson, RunningStateMatchesTheGoldenAnswer) {
  TestApp t;
  make_full_box(t);
  EXPECT_EQ(build_ui_state_json(t.app), golden(t, "running.json"));
}

// An answer read back by the strict reader: the keys of every object in writing order and
// every other value, each under its path ("storage.cap.bytes", "capture.tokens.0.id"; "" is the
// whole answer). Strings are decoded; other values are their JSON text ("null", "[]" for an
// empty list).
struct ReadBack {
  // A vector keeps the writing order, so order and any duplicate key can be compared.
  std::map<std::string, std::vector<std::string>> keys;
  // Holds only leaves and empty lists. A non-empty object is known only through keys, and a
  // non-empty list only through its indexed children.
  std::map<std::string, std::string> values;

  // A missing path fails the test without stopping it, and the empty result lets the caller's
  // comparison report as well.
  std::vector<std::string> keys_of(const std::string& path) const {
    const auto at = keys.find(path);
    EXPECT_NE(at, keys.end()) << "no object at " << path;
    return at == keys.end() ? std::vector<std::string>{} : at->second;
  }
  // Like keys_of, this reports a missing path and returns "" so the test can go on.
  std::string at(const std::string& path) const {
    const auto found = values.find(path);
    EXPECT_NE(found, values.end()) << "no value at " << path;
    return found == values.end() ? "" : found->second;
  }
};

// Walks one value by the kind the reader peeks at next and recurses into members and elements,
// building each child's path from its parent's path.
void read_back_value(json::Reader& r, const std::string& path, ReadBack& out) {
  // At the root the step is the whole path, e.g. "storage"; below it, steps are joined with '.',
  // e.g. "storage.cap.bytes".
  const auto below = [&](const std::string& step) {
    return path.empty() ? step : path + "." + step;
  };
  switch (r.peek()) {
    case json::Kind::Object: {
      // The entry is made before any member is read, so an empty object still appears with no
      // keys. std::map references survive the inserts the recursion makes.
      std::vector<std::string>& keys = out.keys[path];
      r.begin_object("an object");
      // next_key yields an empty optional at the object's end, which ends the loop.
      while (auto key = r.next_key()) {
        keys.push_back(*key);
        read_back_value(r, below(*key), out);
      }
      return;
    }
    case json::Kind::Array: {
      std::size_t index = 0;
      r.begin_array("a list");
      while (r.more_elements()) read_back_value(r, below(std::to_string(index++)), out);
      // Only an empty list leaves a value of its own; a non-empty one leaves just its children.
      if (index == 0) out.values[path] = "[]";
      return;
    }
    case json::Kind::String:
      out.values[path] = r.read_string();
      return;
    case json::Kind::Number:
      // Numbers are read as unsigned 64-bit values, so the largest one reads back as
      // "18446744073709551615".
      out.values[path] = std::to_string(r.read_unsigned(UINT64_MAX, "u64"));
      return;
    case json::Kind::True:
    case json::Kind::False:
      out.values[path] = r.read_bool() ? "true" : "false";
      return;
    // What is left must be null. read_null's result is checked, so any other kind fails with its
    // path.
    default:
      EXPECT_TRUE(r.read_null()) << path;
      out.values[path] = "null";
  }
}

// Parses the whole answer with the strict parser.
ReadBack read_back(const std::string& answer) {
  auto read = json::parse<ReadBack>(answer, [](json::Reader& r) {
    ReadBack out;
    read_back_value(r, "", out);
    return out;
  });
  // On a parse failure, the reader's error is reported and an empty ReadBack is returned, so every
  // later at() and keys_of() reports a missing path instead of crashing.
  EXPECT_TRUE(read) << read.error();
  return read ? std::move(read).value() : ReadBack{};
}

// A record with every optional part and list filled, so that every object is written.
UiState full_state() {
  // A default record leaves check, picked and kept empty and its lists empty. Each line below
  // fills one of these, so the writer emits every nested object.
  UiState s;
  s.storage.check = UiCheck{"ok", true, "fine"};
  s.storage.providers.push_back({"r2", "Cloudflare R2", "h", "s", ""});
  // Default-built UiPicked and UiKept engage the optionals; their content does not matter for key
  // order.
  s.storage.picked = UiPicked{};
  s.storage.kept = UiKept{};
  s.capture.tokens.push_back({"t1", "obs", "upload", "2026-01-01", "never"});
  s.discord.accounts = {"a"};
  s.problems = {"p"};
  return s;
}

TEST(UiStateJson, KeysAreWrittenInOrderAtEveryLevel) {
  using Keys = std::vector<std::string>;
  // The top-level keys in the order the writer must give them. The page's fixtures are kept to the
  // same key set.
  const Keys top = {"name",     "host",   "public_url", "local_url", "running",
                    "tray",     "route",  "token",      "storage",   "discord",
                    "settings", "update", "capture",    "problems"};
  const Keys storage = {
      "provider", "endpoint", "bucket", "region",    "key_prefix",   "force_path_style",
      "dir",      "keys_set", "check",  "providers", "walks_read",   "live",
      "picked",   "kept",     "move",   "cap",       "registration", "registration_role",
      "setup"};
  // Each entry gives a path as steps and the keys expected at that object; the steps are joined
  // below.
  const std::vector<std::pair<std::vector<const char*>, Keys>> nested = {
      {{"tray"}, {"state", "tooltip", "icon", "update_ready", "moving"}},
      {{"route"}, {"shown", "line", "pass", "storage", "account", "instance"}},
      {{"token"}, {"set", "length", "attach", "prefix"}},
      {{"storage", "check"}, {"verdict", "good", "message"}},
      {{"storage", "live"},
       {"provider", "label", "bucket", "keys_set", "free", "clips", "size", "checked_ago",
        "verdict", "good", "change"}},
      {{"storage", "picked"},
       {"provider", "label", "to", "endpoint", "bucket", "key_prefix", "force_path_style", "folder",
        "keys_set", "check", "kind", "good", "free", "needed", "said"}},
      {{"storage", "kept"},
       {"provider", "label", "endpoint", "bucket", "force_path_style", "keys_set"}},
      {{"storage", "move"},
       {"stage",         "kind",        "busy",         "plan_clips",  "plan_size",
        "clips_done",    "clips_total", "bytes_done",   "bytes_total", "done_size",
        "total_size",    "pct",         "failed_clips", "failed_why",  "new_clips",
        "already_clips", "said",        "last_move",    "old_store",   "old_clips"}},
      {{"storage", "cap"},
       {"bytes", "gb", "hard", "used_bytes", "used", "cap", "pct", "saved", "after_restore",
        "restarted"}},
      {{"storage", "setup"},
       {"provider", "state", "working", "ready", "failure", "said", "deleted", "unanswered",
        "left"}},
      {{"discord"},
       {"guild_id", "account", "available", "accounts", "accounts_read", "upload_form",
        "enrich_upload", "bound", "state", "state_kind", "owner_id", "owner_said", "owner_refused",
        "owner_kind", "just_me", "linked_accounts"}},
      {{"settings"},
       {"updates_enabled", "apply_automatically", "keep_awake", "open_hidden", "gpu", "drop_folder",
        "drop_watch", "drop_owner", "log_folder", "app_version", "tessari_version"}},
      {{"update"}, {"stage", "kind", "version", "said", "installable", "available"}},
      {{"capture"}, {"account", "sharex_file", "obs_folder", "encoder", "tokens"}},
  };

  // Written from full_state, so every optional object exists and every list has an element at
  // index 0.
  const ReadBack j = read_back(ui_state_json(full_state()));
  EXPECT_EQ(j.keys_of(""), top);
  EXPECT_EQ(j.keys_of("storage"), storage);
  for (const auto& [path, keys] : nested) {
    std::string at;
    // {"storage", "check"} becomes "storage.check", the path form used by ReadBack.
    for (const char* step : path) {
      if (!at.empty()) at += '.';
      at += step;
    }
    EXPECT_EQ(j.keys_of(at), keys) << at;
  }
  // List elements are objects whose own key order is checked at index 0.
  EXPECT_EQ(j.keys_of("storage.providers.0"),
            (Keys{"id", "label", "hint", "steps", "consequence"}));
  EXPECT_EQ(j.keys_of("capture.tokens.0"), (Keys{"id", "name", "scopes", "created", "last_used"}));
  EXPECT_EQ(j.at("discord.accounts.0"), "a");
  EXPECT_EQ(j.at("problems.0"), "p");

  // The same record with its three optional parts empty writes them as null, no key left out.
  UiState empty;
  // Even with nothing filled in, both the top and storage key lists must match exactly.
  const ReadBack e = read_back(ui_state_json(empty));
  EXPECT_EQ(e.keys_of(""), top);
  EXPECT_EQ(e.keys_of("storage"), storage);
  EXPECT_EQ(e.at("storage.check"), "null");
  EXPECT_EQ(e.at("storage.picked"), "null");
  EXPECT_EQ(e.at("storage.kept"), "null");
  // An empty list reads back as the "[]" text that read_back_value stores.
  EXPECT_EQ(e.at("problems"), "[]");
  EXPECT_EQ(e.at("capture.tokens"), "[]");
}

TEST(UiStateJson, TextsAreEscapedAndAlwaysValid) {
  UiState s;
  // A quote, a backslash, a newline, a tab, the control bytes 0x01 and 0x1f, a slash and 0x7f,
  // covering each escaping rule.
  s.name = "a\"b\\c\nd\te\x01\x1f/\x7f";
  s.host = "caf\xc3\xa9 \xe2\x9c\x93";  // valid UTF-8 is written as it is
  s.public_url = "bad \xff\xfe end";    // not UTF-8
  // The largest uint64 value, to check that the number is written in full digits.
  s.storage.cap.bytes = std::numeric_limits<std::uint64_t>::max();
  const std::string json = ui_state_json(s);
  EXPECT_NE(json.find(R"("name":"a\"b\\c\nd\te\u0001\u001f/)"
                      "\x7f"
                      R"(")"),
            std::string::npos);
  EXPECT_NE(json.find("\"host\":\"caf\xc3\xa9 \xe2\x9c\x93\""), std::string::npos);
  // The trailing comma shows that bytes is not the last key of cap and that the full number is
  // followed directly by the next key.
  EXPECT_NE(json.find("\"bytes\":18446744073709551615,"), std::string::npos);
  // The search starts at "local_url" to skip name, host and public_url, whose values hold spaces.
  // After that, no space may appear anywhere.
  EXPECT_EQ(json.find(' ', json.find("\"local_url\"")), std::string::npos) << "compact form";
  const ReadBack j = read_back(json);
  EXPECT_EQ(j.at("name"), s.name);
  EXPECT_EQ(j.at("host"), s.host);
  // Each of the two invalid bytes reads back as U+FFFD, written as its three UTF-8 bytes EF BF BD.
  EXPECT_EQ(j.at("public_url"), "bad \xef\xbf\xbd\xef\xbf\xbd end");
  // The number round-trips through the strict reader unchanged.
  EXPECT_EQ(j.at("storage.cap.bytes"), std::to_string(s.storage.cap.bytes));
}

// The words the page keys on, over App states.
struct WordsCase {
  const char* label;
  // Applied to a fresh TestApp before the state is built.
  std::function<void(TestApp&)> setup;
  std::string tray;
  bool shown;
  // The route line; when shown is false, the tray tooltip must equal it.
  std::string line;
  std::string attach;
  // The three route flags default to false, so short rows in the table leave them unset.
  bool pass = false;
  bool storage = false;
  bool instance = false;
};

// A folder store that the supervisor runs, without a Pass token.
void local_running(TestApp& t) {
  // A folder store with a set folder needs no bucket keys for the storage step.
  t.app.config.storage.provider = Provider::local;
  t.app.config.storage.dir = "/srv/clips";
  // The supervisor both wants the server and sees it running.
  t.app.supervision.wanted = true;
  t.app.supervision.server.running = true;
  // The children of the TestApp also report the server running, so both sources agree.
  t.children->set_running(ChildKind::server);
}

// local_running with a Pass token, a name, the Pass connector running and an account.
void with_pass(TestApp& t) {
  local_running(t);
  t.app.config.name = "box";
  // A 22-character token. NameHostAndAddressesFollowTheStoredToken shows that the stored token and
  // has_token are set together like this.
  t.store(credentials::pass_token, "tsp_secret-token-value");
  t.app.pass.has_token = true;
  // The connector is marked running in both the supervisor and the children.
  t.app.supervision.connector.running = true;
  t.children->set_running(ChildKind::connector);
  // One listed account, so the Account step counts as done.
  t.app.accounts.names = {"owner"};
}

TEST(BuildUiState, WordsThePageKeysOn) {
  // The line shown when the Pass tunnel is up, e.g. "box.<domain> · online".
  const std::string online = "box." + kDomain + " · online";
  const std::vector<WordsCase> cases = {
      {"fresh install", [](TestApp&) {}, "stopped", true, "Not set up · 1 Storage → 2 Account", ""},
      {"folder store running, no account yet", local_running, "running", true,
       "Not set up · 1 Storage ✓ → 2 Account", "", false, true, true},
      {"an account listed",
       [](TestApp& t) {
         local_running(t);
         t.app.accounts.names = {"owner"};
       },
       "running", false, "Tessari · on this PC", "", false, true, true},
      {"an account seen before",
       [](TestApp& t) {
         local_running(t);
         t.app.config.accounts_seen = true;
       },
       "running", false, "Tessari · on this PC", "", false, true, true},
      {"bucket keys missing: the store step is not done",
       [](TestApp& t) {
         local_running(t);
         // Only the access key is stored, with no secret, so the bucket keys count as missing and
         // route.storage is false.
         t.app.config.storage = {Provider::r2, "https://e.example", "clips", "", "", false, ""};
         t.store(credentials::s3_access, "access-id");
       },
       "running", true, "Not set up · 1 Storage → 2 Account", "", false, false, true},
      {"set up but not wanted running: the route",
       [](TestApp& t) {
         local_running(t);
         // With an account but not wanted, the tray shows stopped and the route returns with only
         // Account ticked.
         t.app.supervision.wanted = false;
         t.app.accounts.names = {"owner"};
       },
       "stopped", true, "Not set up · 1 Storage → 2 Account ✓", ""},
      {"Pass connector running, no answer yet", with_pass, "offline", false,
       "box." + kDomain + " · no connection to the internet", "waiting", true, false, true},
      {"tunnel up, token accepted",
       [](TestApp& t) {
         with_pass(t);
         t.app.pass.tunnel_up = true;
         t.app.pass.verdict = PassVerdict::accepted;
       },
       "running", false, online, "accepted", true, true, true},
      {"another answer from the Pass",
       [](TestApp& t) {
         with_pass(t);
         t.app.pass.tunnel_up = true;
         t.app.pass.verdict = PassVerdict::other;
       },
       "running", false, online, "waiting", true, true, true},
      {"token refused",
       [](TestApp& t) {
         with_pass(t);
         t.app.pass.verdict = PassVerdict::refused;
       },
       "refused", false, "Tessari · token refused by Tessari Pass", "refused", false, false, true},
      {"address disabled",
       [](TestApp& t) {
         with_pass(t);
         // The connector is held as disabled. The row expects pass true but storage and instance
         // false.
         t.app.supervision.connector.hold = HoldReason::disabled;
       },
       "disabled", false, "box." + kDomain + " is disabled — open the portal", "waiting", true},
      {"version withdrawn",
       [](TestApp& t) {
         with_pass(t);
         t.app.pass.tunnel_up = true;
         // The tunnel is up, but the build is marked bad, so the tray reads paused and the line
         // names the withdrawn version.
         t.app.pass.bad_build = true;
       },
       "paused", false,
       "box." + kDomain + " is paused — this version was withdrawn, update in Settings", "waiting",
       true, true, true},
      {"no answer, connector not running",
       [](TestApp& t) {
         with_pass(t);
         // The connector child ends with code 0, so there is no tunnel and no answer, and the
         // attach word is "".
         t.children->end(ChildKind::connector, 0);
       },
       "offline", false, "box." + kDomain + " · no connection to the internet", "", true, false,
       true},
      {"no answer while the connector stops",
       [](TestApp& t) {
         with_pass(t);
         // While the connector is being stopped, the line is "Tessari is stopping" and the tray
         // reads stopped.
         t.app.supervision.stop = StopPhase::stopping_connector;
       },
       "stopped", false, "Tessari is stopping", "", true},
      {"a busy port",
       [](TestApp& t) {
         local_running(t);
         // A port with a named owner; the line names both.
         t.app.supervision.busy_ports = {{8080, "nginx"}};
       },
       "stopped", false, "8080 is in use by nginx — open Settings", ""},
      {"instance crashed out",
       [](TestApp& t) {
         local_running(t);
         // A server held after a crash loop turns the tray to stopped and points at the log.
         t.app.supervision.server.hold = HoldReason::crash_loop;
       },
       "stopped", false, "Tessari stopped — open the log", ""},
  };
  for (const WordsCase& c : cases) {
    // Each failure names the case it came from.
    SCOPED_TRACE(c.label);
    TestApp t;
    c.setup(t);
    const UiState ui = build_ui_state(t.app);
    EXPECT_EQ(ui.tray.state, c.tray);
    EXPECT_EQ(ui.route.shown, c.shown);
    EXPECT_EQ(ui.route.line, c.line);
    // A hidden route means the tray tooltip carries the same line.
    if (!c.shown) {
      EXPECT_EQ(ui.route.line, ui.tray.tooltip);
    }
    EXPECT_EQ(ui.token.attach, c.attach);
    EXPECT_EQ(ui.route.pass, c.pass);
    EXPECT_EQ(ui.route.storage, c.storage);
    EXPECT_EQ(ui.route.instance, c.instance);
  }
}

TEST(BuildUiState, NameHostAndAddressesFollowTheStoredToken) {
  struct Case {
    const char* label;
    const char* config_name;
    bool token;
    std::string name, host, public_url;
  } cases[] = {
      {"no token", "box", false, "", "", ""},
      {"token, blank name", "   ", true, "", "", ""},
      {"token, empty name", "", true, "", "", ""},
      {"token, name with spaces around", "  box \t", true, "box", "box." + kDomain,
       "https://box." + kDomain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestApp t;
    // The name is trimmed: "  box \t" becomes "box", while blank and empty names give no name,
    // host or address.
    t.app.config.name = c.config_name;
    // The local address follows the configured port in every case.
    t.app.config.port = 9123;
    // "tsp_abcdefgh" is 12 characters long, which is the length expected when a token is stored.
    if (c.token) t.store(credentials::pass_token, "tsp_abcdefgh");
    t.app.pass.has_token = c.token;
    const UiState ui = build_ui_state(t.app);
    EXPECT_EQ(ui.name, c.name);
    EXPECT_EQ(ui.host, c.host);
    EXPECT_EQ(ui.public_url, c.public_url);
    EXPECT_EQ(ui.local_url, "http://127.0.0.1:9123");
    EXPECT_EQ(ui.token.set, c.token);
    EXPECT_EQ(ui.token.length, c.token ? 12u : 0u);
  }
}

TEST(BuildUiState, ProblemsComeInTheirOrder) {
  TestApp t;
  // Missing programs come first, joined as one sentence.
  t.app.supervision.missing_programs = {"tessari-server.exe", "ffprobe.exe"};
  // A port without a known owner gives a sentence with no "by ..." part.
  t.app.supervision.busy_ports = {{8080, "nginx"}, {8443, std::nullopt}};
  t.app.supervision.server.last_error = "the folder is not set yet";
  t.app.supervision.connector.last_error = "could not start tessari-pass-edge.exe";
  // A held bucket store gives the keyring sentence, naming the bucket and its provider label.
  t.app.config.held = Storage{Provider::r2, "https://a.r2.example", "old-clips", "", "", false, ""};
  // Order: programs, then the bucket sentence (the default r2 store has no keys), ports in their
  // listed order, the held keys, then the server's and the connector's last errors.
  EXPECT_EQ(
      build_ui_state(t.app).problems,
      (std::vector<std::string>{
          "This build is missing tessari-server.exe, ffprobe.exe — reinstall Tessari.",
          "Add a bucket: the endpoint, its name and a key pair.",
          "8080 is in use by nginx. Close it, then press Start.",
          "8443 is in use. Close it, then press Start.",
          "The bucket keys of old-clips (Cloudflare R2) are still held: the keyring did not "
          "take them when the folder became the store. Tessari keeps them at your next change "
          "of the store.",
          "the folder is not set yet",
          "could not start tessari-pass-edge.exe",
      }));

  // A bucket store with both keys has no bucket sentence; a folder store never has one.
  TestApp b;
  // A bucket store with both keys stored gives no problems at all.
  b.app.config.storage = {Provider::s3, "https://s3.example", "clips", "", "", false, ""};
  b.store(credentials::s3_access, "a");
  b.store(credentials::s3_secret, "s");
  EXPECT_TRUE(build_ui_state(b.app).problems.empty());
  TestApp l;
  // A folder store with no folder set still gives no bucket sentence.
  l.app.config.storage.provider = Provider::local;
  EXPECT_TRUE(build_ui_state(l.app).problems.empty());
}

TEST(BuildUiState, NoSecretEntersTheAnswer) {
  TestApp t;
  make_full_box(t);
  const std::vector<std::pair<std::string_view, std::string>> secrets = {
      {credentials::pass_token, "tsp_Pa55TokenValue9876"},
      {credentials::s3_access, "AKIAACCESSKEYLIVE1"},
      {credentials::s3_secret, "live/Secret+Key=Value42"},
      {credentials::s3_access_next, "AKIANEXTACCESSKEY2"},
      {credentials::s3_secret_next, "next/Secret+Key=Value"},
      {credentials::s3_access_kept, "AKIAKEPTACCESSKEY3"},
      {credentials::s3_secret_kept, "kept/Secret+Key=Value"},
  };
  // Every secret is stored over make_full_box's state, so each one is available to the builder.
  for (const auto& [entry, value] : secrets) t.store(entry, value);
  const std::string json = build_ui_state_json(t.app);
  for (const auto& [entry, value] : secrets) {
    EXPECT_EQ(json.find(value), std::string::npos) << entry;
    // A 10-character inner slice is checked too, e.g. "Pa55TokenV" from the token, so a partial or
    // prefix-stripped copy would also be caught.
    EXPECT_EQ(json.find(value.substr(4, 10)), std::string::npos) << entry;
  }
  // Only presence and the token's length come through.
  const ReadBack j = read_back(json);
  // The token's length, 22, is the only trace of its value.
  EXPECT_EQ(j.at("token.length"), std::to_string(secrets[0].second.size()));
  EXPECT_EQ(j.at("storage.keys_set"), "true");
  EXPECT_EQ(j.at("storage.kept.keys_set"), "true");
}

TEST(BuildUiState, ChangesNothingAndAnswersTheSameTwice) {
  TestApp t;
  make_full_box(t);
  // A copy of the config taken before the build, to compare against after it.
  const Config before = clone_config(t.app.config);
  // Keyring write and remove counts and the log text are recorded to show that building neither
  // stores nor logs anything.
  const int writes = t.keyring->writes;
  const int removes = t.keyring->removes;
  const std::string log = t.log_text();
  const UiState first = build_ui_state(t.app);
  // Two builds in a row must give equal records.
  EXPECT_EQ(build_ui_state(t.app), first);
  EXPECT_EQ(t.app.config, before);
  EXPECT_EQ(t.keyring->writes, writes);
  EXPECT_EQ(t.keyring->removes, removes);
  EXPECT_EQ(t.log_text(), log);
  // Building starts no server process.
  EXPECT_TRUE(t.children->entries[ChildKind::server].spawns.empty());
}

TEST(BuildUiState, ACredentialStoreErrorCountsAsNothingStored) {
  TestApp t;
  t.app.config.storage.provider = Provider::local;
  // Every keyring read now fails with the locked error.
  t.keyring->failure = credentials::keyring_no_access("the keyring is locked");
  const UiState ui = build_ui_state(t.app);
  // The failure reads as nothing stored, not as an error in the record.
  EXPECT_FALSE(ui.token.set);
  EXPECT_EQ(ui.token.length, 0u);
  EXPECT_FALSE(ui.storage.keys_set);
}

TEST(BuildUiState, StoragePartFromTheSettings) {
  {
    SCOPED_TRACE("default settings");
    TestApp t;
    const UiStorage s = build_ui_state(t.app).storage;
    // Defaults: an r2 bucket with no keys, no check, no picked or kept card, and the capture
    // folder as the store's dir.
    EXPECT_EQ(s.store.provider, Provider::r2);
    EXPECT_FALSE(s.keys_set);
    EXPECT_FALSE(s.check || s.picked || s.kept);
    EXPECT_EQ(s.store.dir, t.app.paths.capture_dir.string());
    // Five providers are offered by default.
    EXPECT_EQ(s.providers.size(), 5u);
    EXPECT_EQ(s.live.label, "Cloudflare R2");
    EXPECT_EQ(s.live.bucket, "");
    EXPECT_EQ(s.live.change, "");
    EXPECT_EQ(s.move.stage, "none");
    EXPECT_EQ(s.move.last_move, "");
    EXPECT_EQ(s.move.old_store, "");
    EXPECT_EQ(s.registration, "closed");
  }
  {
    SCOPED_TRACE("a folder store at a blank folder");
    TestApp t;
    t.app.config.storage.provider = Provider::local;
    // A blank folder counts as none: the live bucket is empty, there is no change line, and the
    // dir falls back to the capture folder.
    t.app.config.storage.dir = "  ";
    const UiStorage s = build_ui_state(t.app).storage;
    EXPECT_EQ(s.live.label, "This PC");
    EXPECT_EQ(s.live.bucket, "");
    EXPECT_EQ(s.live.change, "");
    EXPECT_EQ(s.store.dir, t.app.paths.capture_dir.string());
  }
  {
    SCOPED_TRACE("a folder store with a folder");
    TestApp t;
    t.app.config.storage.provider = Provider::local;
    // The folder is trimmed, and an existing folder offers the change line.
    t.app.config.storage.dir = " /srv/clips ";
    const UiStorage s = build_ui_state(t.app).storage;
    EXPECT_EQ(s.live.bucket, "/srv/clips");
    EXPECT_EQ(s.live.change, "move to another folder: not in this server build");
    EXPECT_EQ(s.store.dir, "/srv/clips");
  }
  // A missing folder or a store that cannot be written both keep the folder but give no change
  // line.
  for (const auto& [name, missing, verdict] :
       {std::tuple{"a folder store whose folder is missing", true, std::optional<StoreVerdict>()},
        std::tuple{"a folder store the server cannot write", false,
                   std::optional(StoreVerdict::not_writable)}}) {
    SCOPED_TRACE(name);
    TestApp t;
    t.app.config.storage.provider = Provider::local;
    t.app.config.storage.dir = "/srv/clips";
    t.app.storage.live_folder_missing = missing;
    t.app.storage.live_verdict = verdict;
    const UiStorage s = build_ui_state(t.app).storage;
    EXPECT_EQ(s.live.bucket, "/srv/clips");
    EXPECT_EQ(s.live.change, "") << "another folder needs no move";
  }
  {
    SCOPED_TRACE("a bucket store");
    TestApp t;
    t.app.config.storage = {
        Provider::other, "https://s3.example", " clips ", "eu", "tessari/", true, "/ignored"};
    t.store(credentials::s3_access, "a");
    t.store(credentials::s3_secret, "s");
    const UiStorage s = build_ui_state(t.app).storage;
    EXPECT_EQ(s.store.provider, Provider::other);
    EXPECT_EQ(s.store.bucket, " clips ");
    EXPECT_EQ(s.live.bucket, "clips");
    EXPECT_EQ(s.live.label, "Another bucket");
    EXPECT_TRUE(s.keys_set && s.live.keys_set && s.store.force_path_style);
    // For a bucket store, dir falls back to the capture folder.
    EXPECT_EQ(s.store.dir, t.app.paths.capture_dir.string());
  }
}

TEST(BuildUiState, KeptStoreOnlyForAnotherBucketProvider) {
  struct Case {
    const char* label;
    Provider kept;
    bool keys;
    bool shown;
  } cases[] = {
      {"another bucket provider, keys kept", Provider::b2, true, true},
      {"another bucket provider, no keys", Provider::s3, false, true},
      {"the live provider", Provider::r2, true, false},
      {"a folder", Provider::local, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestApp t;
    // Only the provider varies between cases; r2 is the default live provider, and local is a
    // folder.
    t.app.config.kept = Storage{c.kept, "https://old.example", "old", "", "", true, "/old"};
    if (c.keys) {
      t.store(credentials::s3_access_kept, "a");
      t.store(credentials::s3_secret_kept, "s");
    }
    const auto kept = build_ui_state(t.app).storage.kept;
    // A fatal check here, so that the field checks below run only on a shown card.
    ASSERT_EQ(kept.has_value(), c.shown);
    if (!kept) continue;
    EXPECT_EQ(kept->store.provider, c.kept);
    EXPECT_EQ(kept->store.endpoint, "https://old.example");
    EXPECT_EQ(kept->store.bucket, "old");
    EXPECT_TRUE(kept->store.force_path_style);
    // keys_set follows the kept keys, independent of whether the card is shown.
    EXPECT_EQ(kept->keys_set, c.keys);
  }
}

// gb is the whole-gigabyte floor, while the text rounds. For example, 2500000000 gives gb 2 and
// "2.5 GB", 999999999 gives gb 0 and "1.0 GB", and 12500000000 gives gb 12 and "13 GB".
TEST(BuildUiState, CapInWholeGigabytesAndPercentUsed) {
  struct Case {
    std::uint64_t bytes;
    std::optional<std::uint64_t> used;
    std::uint64_t gb, pct;
    const char *cap_text, *used_text;
  } cases[] = {
      {2500000000, std::nullopt, 2, 0, "2.5 GB", ""},
      {999999999, std::nullopt, 0, 0, "1.0 GB", ""},
      {2500000000, 1260000000, 2, 50, "2.5 GB", "1.3 GB"},
      {12500000000, std::nullopt, 12, 0, "13 GB", ""},  // the whole-number form
      {1000, 5000, 0, 100, "0.00 GB", "0.00 GB"},       // above the cap
      {1000, 4, 0, 0, "0.00 GB", "0.00 GB"},            // 0.4 %
      {1000, 5, 0, 1, "0.00 GB", "0.00 GB"},            // 0.5 % rounds up
      {0, 5000000000, 0, 0, "0.00 GB", "5.0 GB"},       // no cap
  };
  for (const Case& c : cases) {
    // The trace names the cap's byte count.
    SCOPED_TRACE(c.bytes);
    TestApp t;
    // The cap is set with its second flag false.
    t.app.config.cap = {c.bytes, false};
    // The second figure of ServerStats is the used byte count, as cap.used_bytes reads it back.
    if (c.used) t.app.storage.live_stats = admin::ServerStats{3, *c.used, 0};
    const UiCap cap = build_ui_state(t.app).storage.cap;
    EXPECT_EQ(cap.bytes, c.bytes);
    EXPECT_EQ(cap.gb, c.gb);
    EXPECT_EQ(cap.used_bytes, c.used.value_or(0));
    // pct rounds half up and stops at 100. For example, 1260000000 of 2500000000 is 50.4 % and
    // gives 50, and 5 of 1000 is 0.5 % and gives 1. A cap of 0 gives 0.
    EXPECT_EQ(cap.pct, c.pct);
    EXPECT_EQ(cap.cap, c.cap_text);
    EXPECT_EQ(cap.used, c.used_text);
  }
}

TEST(BuildUiState, LiveSizesFromTheStatistics) {
  TestApp t;
  t.app.config.storage.provider = Provider::local;
  t.app.config.storage.dir = "/srv/clips";
  t.app.storage.live_free = 123400000000;
  t.app.storage.live_stats = admin::ServerStats{42, 7500000000, 0};
  const UiLive live = build_ui_state(t.app).storage.live;
  // 123400000000 bytes free shows as "123 GB free", and 7500000000 used shows as "7.5 GB".
  EXPECT_EQ(live.free, "123 GB free");
  EXPECT_EQ(live.clips, 42u);
  EXPECT_EQ(live.size, "7.5 GB");
}

TEST(BuildUiState, UpdatePanelFromTheUpdateState) {
  TestApp t;
  t.app.update.built_in = true;
  // A pending check request shows as "Checking…" with the checking kind.
  t.app.update.check_asked = true;
  UiUpdate u = build_ui_state(t.app).update;
  EXPECT_EQ(u.stage, "Checking\u2026");
  EXPECT_EQ(u.kind, update::UpdateStage::checking);
  t.app.update.check_asked = false;
  // A downloaded ready phase is both installable and available, and it names its version.
  t.app.update.phase = update::UpdatePhase::ready("1.2.3");
  t.app.update.downloaded = true;
  u = build_ui_state(t.app).update;
  EXPECT_EQ(u.stage, "ready");
  EXPECT_EQ(u.kind, update::UpdateStage::ready);
  EXPECT_EQ(u.version, "1.2.3");
  EXPECT_TRUE(u.installable);
  EXPECT_TRUE(u.available);
  // The said text is the same one update_status_text gives for this update state.
  EXPECT_EQ(u.said, update::update_status_text(t.app.update));
}

TEST(BuildUiState, LastMoveNamesItsStoreWhenTheWordIsAProvider) {
  for (const auto& [from, store] : std::vector<std::pair<std::string, std::string>>{
           {"r2", "Cloudflare R2"}, {"local", "This PC"}, {"zip", ""}, {"", ""}}) {
    TestApp t;
    t.app.config.last_move = {"2026-10-01", from, 7};
    const UiMove m = build_ui_state(t.app).storage.move;
    EXPECT_EQ(m.old_store, store) << from;
    EXPECT_EQ(m.old_clips, 7u);
    EXPECT_EQ(m.last_move, "2026-10-01");
  }
}

TEST(BuildUiState, LiveCheckAgeInSecondsMinutesAndHours) {
  using std::chrono::milliseconds;
  struct Case {
    std::uint64_t age_ms;
    std::string text;
  } cases[] = {
      {59400, "checked 59 s ago"},
      {61000, "checked 1 min ago"},
      {2 * 3600000 + 1000, "checked 2 h ago"},
  };
  for (const Case& c : cases) {
    TestApp t;
    // The clock reads ten hours; the check was made `age_ms` before now.
    const std::uint64_t since_start = 10 * 3600000;
    t.clock->now_ms = since_start;
    t.app.storage.live_verdict = StoreVerdict::reachable;
    // Ages cut down to the unit: 59400 ms is "59 s", 61000 ms is "1 min" and 7201000 ms is "2 h".
    t.app.storage.live_checked_at = since_start - c.age_ms;
    const UiLive live = build_ui_state(t.app).storage.live;
    EXPECT_EQ(live.checked_ago, c.text);
    EXPECT_EQ(live.verdict, "reachable");
  }
  TestApp fresh;
  // With no check made, there is no age and no verdict.
  EXPECT_EQ(build_ui_state(fresh.app).storage.live.checked_ago, "");
  EXPECT_EQ(build_ui_state(fresh.app).storage.live.verdict, "");
}

TEST(BuildUiState, DiscordHeadWordItsKindGpuAndEncoder) {
  struct Case {
    const char* guild;
    bool just_me;
    bool refused;
    std::string state;
    std::string kind;
  } discord[] = {
      {"", false, false, "", "none"},
      {"   ", true, false, "", "none"},
      {"123456789012345678", false, false, "linked", "linked"},
      {"123456789012345678", true, false, "linked · just me", "linked_just_me"},
      // The last bind failed: refused, also after an earlier success or without a saved id.
      {"123456789012345678", true, true, "refused", "refused"},
      {"", false, true, "refused", "refused"},
  };
  for (const Case& c : discord) {
    TestApp t;
    // A blank guild id counts as none, even with just_me set.
    t.app.config.discord.guild_id = c.guild;
    t.app.config.discord.just_me = c.just_me;
    // A refused bind turns the state to refused, whatever the guild id or just_me say.
    t.app.discord.refused = c.refused;
    t.app.discord.bound = "bound";
    const UiState ui = build_ui_state(t.app);
    EXPECT_EQ(ui.discord.state, c.state) << c.guild;
    EXPECT_EQ(ui.discord.state_kind, c.kind) << c.guild;
    EXPECT_EQ(ui.discord.bound, "bound") << c.guild;
  }
  // Indexed by the gpu verdict, 0 to 3. Only 3 leaves the encoding to the card.
  const std::pair<std::string, std::string> gpu[] = {
      {"no NVIDIA card — this PC's processor does the encoding", "x264"},
      {"no NVIDIA driver — this PC's processor does the encoding", "x264"},
      {"this build of ffmpeg has no NVENC — the processor does the encoding", "x264"},
      {"NVIDIA NVENC — your card does the encoding", "jim_nvenc"},
  };
  // Each verdict is set on a fresh app and checked against its row.
  for (std::uint8_t v = 0; v < 4; ++v) {
    TestApp t;
    t.app.gpu.verdict = v;
    const UiState ui = build_ui_state(t.app);
    EXPECT_EQ(ui.settings.gpu, gpu[v].first);
    EXPECT_EQ(ui.capture.encoder, gpu[v].second);
  }
}

// The owner cell's word and what it tells: the last link or unlink's kind; before any (or after
// an empty answer) an owner with an id is linked; a refusal is refused whatever its text.
TEST(BuildUiState, TheOwnerWordsKind) {
  using K = admin::LinkOutcome;
  // Each row gives the stored kind, text and id, then the kind word and refused flag the record
  // must show.
  const struct {
    const char* what;
    K stored;
    const char* said;
    const char* owner_id;
    const char* kind;
    bool refused;
  } cases[] = {
      {"nothing yet, no id", K::none, "", "", "none", false},
      {"nothing yet, an id listed", K::none, "", "111122223333444455", "linked", false},
      {"linked", K::linked, "linked", "111122223333444455", "linked", false},
      {"unlinked", K::unlinked, "unlinked", "", "unlinked", false},
      {"no Discord link", K::no_link, "no Discord link", "", "no_link", false},
      {"another answer", K::answer, "user owner now has id 1", "1", "answer", false},
      {"an empty answer, an id listed", K::answer, "", "111122223333444455", "linked", false},
      {"a refusal reading like a word", K::refused, "linked", "111122223333444455", "refused",
       true},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.app.discord.owner_kind = c.stored;
    t.app.discord.owner_said = c.said;
    t.app.discord.owner_id = c.owner_id;
    const UiDiscord d = build_ui_state(t.app).discord;
    EXPECT_EQ(d.owner_said, c.said) << c.what;
    // name_of gives the kind's JSON word, so rows compare the word the page reads.
    EXPECT_EQ(json::name_of(d.owner_kind), std::string_view(c.kind)) << c.what;
    // Only a stored refusal sets owner_refused, even when its text reads "linked".
    EXPECT_EQ(d.owner_refused, c.refused) << c.what;
  }
}

TEST(BuildUiState, StoredSettingsShowAsTheyAreStored) {
  struct Case {
    const char* key;  // in the settings object
    std::function<void(Config&)> change;
    std::string shown;
  };
  // Each change moves its setting away from the default, and the value it should show.
  const std::vector<Case> cases = {
      {"updates_enabled", [](Config& c) { c.updates.enabled = false; }, "false"},
      {"apply_automatically", [](Config& c) { c.updates.apply_automatically = false; }, "false"},
      {"keep_awake", [](Config& c) { c.keep_awake = true; }, "true"},
      {"open_hidden", [](Config& c) { c.open_hidden = false; }, "false"},
      {"drop_watch", [](Config& c) { c.drop_watch = true; }, "true"},
      {"drop_owner", [](Config& c) { c.drop_folder_owner = "friend"; }, "friend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TestApp t;
    // Read before the change, so the other keys can be compared after it.
    const ReadBack before = read_back(build_ui_state_json(t.app));
    c.change(t.app.config);
    const ReadBack after = read_back(build_ui_state_json(t.app));
    const std::string path = std::string("settings.") + c.key;
    // The default must differ from the shown value, or the check below would prove nothing.
    EXPECT_NE(before.at(path), c.shown);
    EXPECT_EQ(after.at(path), c.shown);
    // Every other setting must be the same before and after the change.
    for (const std::string& key : after.keys_of("settings")) {
      if (key != c.key) {
        EXPECT_EQ(after.at("settings." + key), before.at("settings." + key)) << key;
      }
    }
  }
}

TEST(BuildUiState, MovingFollowsTheShownProgressLine) {
  TestApp t;
  local_running(t);
  // A move at 40 % shows in the tooltip while the store is running.
  t.app.storage.progress = MoveProgress::moving(40);
  UiState ui = build_ui_state(t.app);
  EXPECT_TRUE(ui.tray.moving);
  EXPECT_EQ(ui.tray.tooltip, "Tessari · moving · 40 %");
  // With the server not wanted, the move line is hidden, and moving turns false with it.
  t.app.supervision.wanted = false;  // not online: the line is not shown
  ui = build_ui_state(t.app);
  EXPECT_FALSE(ui.tray.moving);
}

}  // namespace
}  // namespace tessari

namespace tessari {
namespace {

TEST(BuildUiState, TheLastCheckOfTheLiveStoreDecidesTheStorageStep) {
  const struct {
    const char* what;
    std::optional<LiveCheck> check;
    bool online;
    bool step;
    // The fail verdict is written in capitals as "FAIL".
    const char* word;  // the check's verdict as the page shows it
  } cases[] = {
      {"no check yet, online", std::nullopt, true, true, ""},
      {"no check yet, stopped", std::nullopt, false, false, ""},
      {"an ok check, stopped", LiveCheck{admin::CheckVerdict::ok, "fine"}, false, true, "ok"},
      {"a failed check, online", LiveCheck{admin::CheckVerdict::fail, "gone"}, true, false, "FAIL"},
      {"a warn check, online", LiveCheck{admin::CheckVerdict::warn, "slow"}, true, false, "warn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp t;
    if (c.online) {
      // Online uses make_running; stopped uses only a folder store.
      testing::make_running(t);
    } else {
      testing::set_folder_store(t);
    }
    // With no check, the step follows whether the store is online. A check decides the step by
    // itself, so only ok gives true, even when stopped.
    t.app.storage.live_check = c.check;
    const UiState ui = build_ui_state(t.app);
    EXPECT_EQ(ui.route.storage, c.step);
    ASSERT_EQ(ui.storage.check.has_value(), c.check.has_value());
    if (c.check) {
      EXPECT_EQ(ui.storage.check->verdict, c.word);
      // good in the check matches the route's storage step in every row.
      EXPECT_EQ(ui.storage.check->good, c.step);
      EXPECT_EQ(ui.storage.check->message, c.check->message);
    }
  }
}

TEST(BuildUiState, APickedFolderCard) {
  TestApp t;
  t.app.config.storage = {Provider::local, "", "", "", "", false, "/srv/live"};
  // A picked folder card with spaces around its folder and its own key prefix.
  t.app.storage.picked_card = Storage{Provider::local, "", "", "", "p/", false, " /srv/next "};
  t.app.storage.picked_check = StoreVerdict::writable;
  // The free and needed figures show as "123 GB" and "2.5 GB" on the card.
  t.app.storage.folder_check =
      FolderCheck{123400000000, 2500000000, "room for the clips", StoreVerdict::writable};
  UiStorage s = build_ui_state(t.app).storage;
  // The store's dir follows the picked card's trimmed folder, not the live one.
  EXPECT_EQ(s.store.dir, "/srv/next");
  ASSERT_TRUE(s.picked);
  // The card's label is "This PC or a NAS" and its destination is "This PC". A folder card has
  // keys_set false; the writable verdict is both the check word and the kind, and good is true.
  EXPECT_EQ(*s.picked,
            (UiPicked{*t.app.storage.picked_card, "This PC or a NAS", "This PC", "/srv/next", false,
                      "writable", "writable", true, "123 GB", "2.5 GB", "room for the clips"}));
  // The live line still names the live folder.
  EXPECT_EQ(s.live.bucket, "/srv/live");

  // A blank folder card: the live folder; nothing measured yet: no sizes.
  t.app.storage.picked_card->dir = "  ";
  // An empty FolderCheck has nothing measured, so free and needed show as "".
  t.app.storage.folder_check = FolderCheck{};
  s = build_ui_state(t.app).storage;
  // A blank card folder falls back to the live folder for both the store dir and the card.
  EXPECT_EQ(s.store.dir, "/srv/live");
  EXPECT_EQ(s.picked->folder, "/srv/live");
  EXPECT_EQ(s.picked->free, "");
  EXPECT_EQ(s.picked->needed, "");
}

TEST(BuildUiState, APickedBucketCardsKeys) {
  const struct {
    const char* what;
    bool next_keys;
    std::optional<Provider> kept;  // with both kept keys stored
    bool keys_set;
  } cases[] = {
      {"no keys", false, std::nullopt, false},
      {"the next keys", true, std::nullopt, true},
      {"only the kept keys of the same provider", false, Provider::b2, true},
      {"only the kept keys of another provider", false, Provider::s3, false},
      {"kept keys of the live provider do not count", false, Provider::r2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp t;
    // The live store is r2, so kept keys of r2 never count for the picked card.
    t.app.config.storage = {Provider::r2, "https://live", "live", "", "", false, ""};
    t.app.storage.picked_card =
        Storage{Provider::b2, "https://s3.b2.example", "next", "", "", true, "/ignored"};
    // The next keys alone make the picked card's keys set.
    if (c.next_keys) {
      t.store(credentials::s3_access_next, "a");
      t.store(credentials::s3_secret_next, "s");
    }
    // Kept keys count only when the kept provider equals the picked one (b2).
    if (c.kept) {
      t.app.config.kept = Storage{*c.kept, "https://k", "k", "", "", false, ""};
      t.store(credentials::s3_access_kept, "a");
      t.store(credentials::s3_secret_kept, "s");
    }
    const UiStorage s = build_ui_state(t.app).storage;
    ASSERT_TRUE(s.picked);
    EXPECT_EQ(s.picked->keys_set, c.keys_set);
    EXPECT_EQ(s.picked->label, "Backblaze B2");
    EXPECT_EQ(s.picked->to, "Backblaze B2");
    EXPECT_EQ(s.picked->card.endpoint, "https://s3.b2.example");
    EXPECT_TRUE(s.picked->card.force_path_style);
    EXPECT_EQ(s.picked->folder, "");
    // A bucket card has no folder, and the store dir is the capture folder.
    EXPECT_EQ(s.store.dir, t.app.paths.capture_dir.string());
  }
}

TEST(BuildUiState, MoveStageAndSetUpRecords) {
  TestApp t;
  t.app.storage.move.stage = MoveStage::not_now;
  t.app.storage.move.checked_plan_clips = 12;
  t.app.storage.move.checked_plan_bytes = 3400000000;
  t.app.storage.setup.provider = Provider::b2;
  t.app.storage.setup.said = "the key may not list buckets";
  t.app.storage.setup.deleted = true;
  t.app.storage.setup.unanswered = true;
  t.app.storage.setup.left = "the bucket b and its key k were made";
  // setup_fail ends the set-up as failed with the refused verdict, which becomes both its state
  // word and its failure kind.
  setup_fail(t.app.storage.setup, StoreVerdict::refused);
  const UiStorage s = build_ui_state(t.app).storage;
  EXPECT_EQ(s.move.stage, "not-now");
  EXPECT_EQ(s.move.plan_clips, 12u);
  // A planned 3400000000 bytes shows as "3.4 GB".
  EXPECT_EQ(s.move.plan_size, "3.4 GB");
  EXPECT_EQ(s.setup,
            (UiSetup{"b2", "refused", false, false, "refused", "the key may not list buckets", true,
                     true, "the bucket b and its key k were made"}));

  TestApp fresh;
  const UiStorage first = build_ui_state(fresh.app).storage;
  EXPECT_EQ(first.setup, UiSetup{});
  // With nothing planned, the size is "0.00 GB".
  EXPECT_EQ(first.move.plan_size, "0.00 GB");
  const char* words[] = {"none", "ready",    "copying",    "copied",  "waiting", "final",
                         "dark", "switched", "incomplete", "stopped", "not-now", "unavailable"};
  // Casts each underlying value 0 to 11, so words[] must follow the enum's order.
  for (std::uint8_t stage = 0; stage < 12; ++stage) {
    EXPECT_EQ(move_stage_word(static_cast<MoveStage>(stage)), words[stage]);
  }
}

// The page reads facts and kinds, never compares words: whether a move holds the cards and the
// kind of its stage, whether a set-up works, ended ready or failed and how, whether the live store
// and the picked card take clips (one rule for both) and the kind of the picked card's check.
TEST(BuildUiState, TheStorageFactsBesideTheirWords) {
  const struct {
    MoveStage stage;
    const char* word;
    const char* kind;
    // busy is true only for copying, waiting, final and dark. The word and the kind differ only
    // for not_now.
    bool busy;
  } stages[] = {
      {MoveStage::none, "none", "none", false},
      {MoveStage::ready, "ready", "ready", false},
      {MoveStage::copying, "copying", "copying", true},
      {MoveStage::copied, "copied", "copied", false},
      {MoveStage::waiting, "waiting", "waiting", true},
      {MoveStage::final, "final", "final", true},
      {MoveStage::dark, "dark", "dark", true},
      {MoveStage::switched, "switched", "switched", false},
      {MoveStage::incomplete, "incomplete", "incomplete", false},
      {MoveStage::stopped, "stopped", "stopped", false},
      {MoveStage::not_now, "not-now", "not_now", false},
      {MoveStage::unavailable, "unavailable", "unavailable", false},
  };
  // The table must list every MoveStage, so a new stage fails to compile until it gets a row.
  static_assert(std::size(stages) == json::Describe<MoveStage>::values.size());
  for (const auto& c : stages) {
    TestApp t;
    t.app.storage.move.stage = c.stage;
    const UiMove move = build_ui_state(t.app).storage.move;
    EXPECT_EQ(move.stage, c.word);
    EXPECT_EQ(move.kind, c.kind) << c.word;
    EXPECT_EQ(move.busy, c.busy) << c.word;
  }

  const struct {
    SetupStep step;
    const char* word;
    bool working;
    bool ready;
    // A failure kind shows only at the failed step, though every row stores one.
    const char* failure;
  } steps[] = {
      {SetupStep::none, "", false, false, ""},
      {SetupStep::making_bucket, "making the bucket", true, false, ""},
      {SetupStep::making_key, "making a key", true, false, ""},
      {SetupStep::checking, "checking", true, false, ""},
      {SetupStep::ready, "ready", false, true, ""},
      {SetupStep::failed, "bucket missing", false, false, "bucket_missing"},
  };
  static_assert(std::size(steps) == json::Describe<SetupStep>::values.size());
  for (const auto& c : steps) {
    TestApp t;
    t.app.storage.setup.provider = Provider::r2;
    t.app.storage.setup.step = c.step;
    // bucket_missing is stored in every row; only the failed step reads it out.
    t.app.storage.setup.failure = StoreVerdict::bucket_missing;
    const UiSetup setup = build_ui_state(t.app).storage.setup;
    EXPECT_EQ(setup.state, c.word);
    EXPECT_EQ(setup.working, c.working) << c.word;
    EXPECT_EQ(setup.ready, c.ready) << c.word;
    EXPECT_EQ(setup.failure, c.failure) << c.word;
  }

  const struct {
    StoreVerdict verdict;
    const char* word;
    const char* kind;
    // Only writable and reachable are good, both for the live store and for the picked card.
    bool good;
  } verdicts[] = {
      {StoreVerdict::writable, "writable", "writable", true},
      {StoreVerdict::reachable, "reachable", "reachable", true},
      {StoreVerdict::not_writable, "not writable", "not_writable", false},
      {StoreVerdict::would_not_fit, "would not fit", "would_not_fit", false},
      {StoreVerdict::denied, "denied", "denied", false},
      {StoreVerdict::timeout, "timeout", "timeout", false},
      {StoreVerdict::unreachable, "unreachable", "unreachable", false},
      {StoreVerdict::bucket_missing, "bucket missing", "bucket_missing", false},
      {StoreVerdict::unavailable, "unavailable", "unavailable", false},
      {StoreVerdict::refused, "refused", "refused", false},
  };
  static_assert(std::size(verdicts) == json::Describe<StoreVerdict>::values.size());
  for (const auto& c : verdicts) {
    TestApp t;
    t.app.storage.live_verdict = c.verdict;
    t.app.storage.picked_card = Storage{Provider::b2, "https://e", "b", "", "", false, ""};
    t.app.storage.picked_check = c.verdict;
    const UiStorage s = build_ui_state(t.app).storage;
    EXPECT_EQ(s.live.verdict, c.word);
    EXPECT_EQ(s.live.good, c.good) << c.word;
    ASSERT_TRUE(s.picked);
    EXPECT_EQ(s.picked->check, c.word);
    EXPECT_EQ(s.picked->kind, c.kind) << c.word;
    EXPECT_EQ(s.picked->good, c.good) << c.word;
    // A failed set-up that came to the verdict names its kind.
    setup_fail(t.app.storage.setup, c.verdict);
    EXPECT_EQ(build_ui_state(t.app).storage.setup.failure, c.kind) << c.word;
  }

  TestApp fresh;
  fresh.app.storage.picked_card = Storage{Provider::b2, "https://e", "b", "", "", false, ""};
  const UiStorage first = build_ui_state(fresh.app).storage;
  // With no verdict yet, the live store and the card are both not good, with empty words.
  EXPECT_FALSE(first.live.good);
  EXPECT_EQ(first.live.verdict, "");
  ASSERT_TRUE(first.picked);
  EXPECT_EQ(first.picked->check, "");
  EXPECT_EQ(first.picked->kind, "");
  EXPECT_FALSE(first.picked->good);
}

TEST(BuildUiState, MoveFiguresFromTheCurrentPass) {
  TestApp t;
  MovePass& pass = t.app.storage.move.pass;
  for (const char* line : {
           "migrate: plan A objects=2 bytes=200",  // both copied: done, new
           "migrate: plan B objects=1 bytes=100",  // already there: done, already
           "migrate: plan C objects=2 bytes=200",  // one object failed
           "migrate: plan D objects=0 bytes=0",    // nothing planned: done, never already
           "migrate: plan E objects=2 bytes=200",  // one already there, one in progress
           "migrate: plan clips=5 objects=7 bytes=700",
           "migrate: copied clips/A/1 size=100",
           "migrate: copied clips/A/2 size=100",
           "migrate: skip clips/B/1 size=100 (already at the destination)",
           "migrate: copied clips/C/1 size=100",
           "migrate: FAILED clips/C/2: the bucket said no.",
           "migrate: skip clips/E/1 size=100 (already at the destination)",
           "migrate: progress clips/E/2 50/100",
       }) {
    // Each migrate line is fed into the current pass in order.
    read_migrate_output(pass, line);
  }
  const UiMove m = build_ui_state(t.app).storage.move;
  EXPECT_EQ(m.clips_total, 5u);
  EXPECT_EQ(m.bytes_total, 700u);
  // 550 bytes are done: A's 200 copied, B's 100 already there, C's 100 copied, and E's 100 already
  // there plus 50 in progress.
  EXPECT_EQ(m.bytes_done, 550u);
  // 550 of 700 is 78.6 %, which rounds to 79.
  EXPECT_EQ(m.pct, 79u);
  // A plan with no objects counts as done at once.
  EXPECT_EQ(m.clips_done, 3u) << "A, B and D";
  EXPECT_EQ(m.already_clips, 1u) << "B only";
  EXPECT_EQ(m.new_clips, 2u);
  EXPECT_EQ(m.failed_clips, 1u);
  EXPECT_EQ(m.failed_why, "the bucket said no") << "one final period dropped";

  const struct {
    std::string reason;
    std::string shown;
  } reasons[] = {
      {"  gone..  ", "gone."},
      {std::string(200, 'x'), std::string(160, 'x') + "\u2026"},
      {std::string(159, 'x') + "\u00e9", std::string(159, 'x') + "\u00e9"},
      {std::string(160, 'x') + "\u00e9", std::string(160, 'x') + "\u2026"},
  };
  for (const auto& r : reasons) {
    pass.first_failure = r.reason;
    EXPECT_EQ(build_ui_state(t.app).storage.move.failed_why, r.shown);
  }

  TestApp over;
  read_migrate_output(over.app.storage.move.pass, "migrate: plan clips=1 objects=1 bytes=0");
  read_migrate_output(over.app.storage.move.pass, "migrate: copied clips/A/1 size=10");
  // A plan of 0 bytes gives 0 %, with no division by zero.
  EXPECT_EQ(build_ui_state(over.app).storage.move.pct, 0u) << "a plan of 0 bytes";
  read_migrate_output(over.app.storage.move.pass, "migrate: plan clips=1 objects=1 bytes=5");
  // 10 bytes done against a later plan of 5 stops at 100 %.
  EXPECT_EQ(build_ui_state(over.app).storage.move.pct, 100u) << "more done than planned";
  EXPECT_EQ(build_ui_state(over.app).storage.move.done_size, "0.00 GB");
}

}  // namespace
}  // namespace tessari
