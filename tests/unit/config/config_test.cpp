#include "core/config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

std::string golden_default() {
  return read_file(fs::path(TESSARI_TEST_DATA) / "config/default.json");
}

// The default file with one piece of text replaced.
std::string with(std::string_view from, std::string_view to) {
  std::string text = golden_default();
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  return text;
}

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    path_ = dir_ / "config.json";
  }

  std::string load_error(std::string_view text) {
    write_file(path_, text);
    auto r = load_config(path_);
    return r ? "loaded" : r.error().text();
  }

  testing::TempDir temp_{"tessari-config"};
  fs::path dir_;
  fs::path path_;
};

TEST_F(ConfigFile, DefaultsAreWrittenByteForByte) {
  EXPECT_EQ(serialize_config(Config{}), golden_default());
  ASSERT_TRUE(save_config(path_, Config{}));
  EXPECT_EQ(read_file(path_), golden_default());
  EXPECT_FALSE(fs::exists(dir_ / ("config.json." + std::to_string(::getpid()) + ".tmp")));
}

TEST_F(ConfigFile, MissingFileGivesDefaultsAndWritesNothing) {
  auto r = load_config(path_);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Config{});
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ConfigFile, RefusalsNameTheProblem) {
  const std::string prefix = "config.json could not be read: ";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", prefix + "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF" + golden_default(), prefix + "expected value at line 1 column 1"},
      {"{}", prefix + "missing field `version` at line 1 column 2"},
      {"[]", prefix + "invalid type: sequence, expected struct Config at line 1 column 0"},
      {with("\"version\": 1", "\"version\": 2"),
       "config.json is version 2; this app understands 1"},
      // The version is compared only after the whole file was read.
      {with("\"version\": 1", "\"version\": 2")
           .replace(golden_default().find("  \"port\": 8470,\n") + 0, 15, ""),
       prefix + "missing field `port` at line 40 column 1"},
      {with("\"port\": 8470", "\"port\": 70000"),
       prefix + "invalid value: integer `70000`, expected u16 at line 28 column 15"},
      {with("\"port\": 8470", "\"port\": \"8470\""),
       prefix + "invalid type: string \"8470\", expected u16 at line 28 column 16"},
      {with("\"port\": 8470", "\"port\": 8470.0"),
       prefix + "invalid type: floating point `8470.0`, expected u16 at line 28 column 16"},
      {with("\"name\": \"\"", "\"name\": null"),
       prefix + "invalid type: null, expected a string at line 3 column 14"},
      {with("\"provider\": \"r2\"", "\"provider\": \"R2\""),
       prefix + "unknown variant `R2`, expected one of `r2`, `b2`, `s3`, `other`, `local` at line "
                "5 column 20"},
      {with("\"provider\": \"r2\"", "\"provider\": \" r2\""),
       prefix + "unknown variant ` r2`, expected one of `r2`, `b2`, `s3`, `other`, `local` at line "
                "5 column 21"},
      {with("\"registration\": \"closed\"", "\"registration\": \"admins\""),
       prefix + "unknown variant `admins`, expected one of `closed`, `open`, `members`, `role` at "
                "line 33 column 26"},
      {with("\"version\": 1,", "\"version\": 1,\n  \"theme\": \"dark\","),
       prefix +
           "unknown field `theme`, expected one of `version`, `name`, `storage`, `discord`, "
           "`updates`, `keep_awake`, `drop_folder_owner`, `drop_watch`, `open_hidden`, `port`, "
           "`copy`, `cap`, `registration`, `registration_role`, `last_move`, `accounts_seen`, "
           "`kept`, `held` at line 3 column 9"},
      {with("\"version\": 1,", "\"version\": 1,\n  \"copy\": 1,\n  \"copy\": 2,"),
       prefix + "duplicate field `copy` at line 4 column 8"},
      {with("\"port\": 8470,", "\"port\": 8470,\n  \"port\": 8470,"),
       prefix + "duplicate field `port` at line 29 column 8"},
      {with("\"clips\": 0", "\"clip\": 0"), prefix + "missing field `clips` at line 38 column 3"},
      {with("\"keep_awake\": false,", "\"keep_awake\": false,,"),
       prefix + "key must be a string at line 24 column 23"},
      {with("\"accounts_seen\": false", "\"accounts_seen\": false,"),
       prefix + "trailing comma at line 40 column 1"},
      {golden_default() + "\n}", prefix + "trailing characters at line 41 column 1"},
      {with("\"name\": \"\"", "\"name\": \"\xC3\""), "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.error) << c.text;
}

TEST_F(ConfigFile, OptionalKeysTakeTheirDefaults) {
  // Only the required keys, unknown keys inside nested records, and `copy`.
  const std::string text =
      R"({"version":1,"name":"box","storage":{"provider":"local","endpoint":"","bucket":"",)"
      R"("region":"","key_prefix":"","force_path_style":false,"colour":"red"},)"
      R"("discord":{"guild_id":"","account":""},"updates":{"enabled":false,"apply_automatically":true},)"
      R"("keep_awake":true,"drop_folder_owner":"","port":9000,"copy":{"a":[1,{"b":null}]},"kept":null})";
  write_file(path_, text);
  auto r = load_config(path_);
  ASSERT_TRUE(r) << r.error().text();
  Config expected;
  expected.name = "box";
  expected.storage.provider = Provider::local;
  expected.updates.enabled = false;
  expected.keep_awake = true;
  expected.port = 9000;
  EXPECT_EQ(*r, expected);
  EXPECT_TRUE(r->open_hidden);
  EXPECT_TRUE(r->discord.upload_form);
  EXPECT_FALSE(r->kept.has_value());

  // The skipped keys are gone after the next save.
  ASSERT_TRUE(save_config(path_, *r));
  const std::string saved = read_file(path_);
  EXPECT_EQ(saved.find("colour"), std::string::npos);
  EXPECT_EQ(saved.find("copy"), std::string::npos);
  EXPECT_EQ(saved.find("kept"), std::string::npos);
}

TEST_F(ConfigFile, EveryFieldRoundTripsWithEscapes) {
  Config c;
  c.name = "quote\" back\\slash /slash tab\t nl\n cr\r bs\b ff\f ctl\x01\x1f \u00e9\u20ac";
  c.storage = {Provider::b2, "https://s3.example", "clips", "eu", "p/", true, ""};
  c.discord = {"123456789012345678", "owner", false, true, true};
  c.updates = {false, false};
  c.keep_awake = true;
  c.drop_folder_owner = "owner";
  c.drop_watch = true;
  c.open_hidden = false;
  c.port = 65535;
  c.cap = {UINT64_MAX, true};
  c.registration = Registration::open;
  c.registration_role = "98765432109876543";
  c.last_move = {"2026-12-12 14:05", "r2", 42};
  c.accounts_seen = true;
  c.kept = Storage{Provider::local, "", "", "", "", false, "/srv/clips"};

  const std::string text = serialize_config(c);
  EXPECT_NE(
      text.find(R"("name": "quote\" back\\slash /slash tab\t nl\n cr\r bs\b ff\f ctl\u0001\u001f )"
                "\u00e9\u20ac\""),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find("\"registration\": \"open\",\n  \"registration_role\": \"98765432109876543\","),
      std::string::npos);
  EXPECT_NE(text.find("\"kept\": {\n    \"provider\": \"local\","), std::string::npos);
  EXPECT_EQ(text.back(), '}');

  ASSERT_TRUE(save_config(path_, c));
  auto back = load_config(path_);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, c);
  EXPECT_EQ(clone_config(c), c);
}

TEST_F(ConfigFile, RegistrationRoleIsWrittenOnlyWhenNotEmpty) {
  Config c;
  c.registration = Registration::role;
  EXPECT_EQ(serialize_config(c).find("registration_role"), std::string::npos);
  c.registration = Registration::open;
  c.registration_role = "x";
  EXPECT_NE(serialize_config(c).find("\"registration_role\": \"x\""), std::string::npos);
}

TEST_F(ConfigFile, SaveRecreatesADeletedFolder) {
  const fs::path deep = dir_ / "gone" / "Tessari" / "config.json";
  ASSERT_TRUE(save_config(deep, Config{}));
  EXPECT_EQ(read_file(deep), golden_default());
}

TEST_F(ConfigFile, FailedSaveLeavesFileAndSettingsAsTheyWere) {
  Config live;
  ASSERT_TRUE(save_config(path_, live));

  // The target is a non-empty folder now, so the rename over it fails.
  const fs::path blocked = dir_ / "blocked";
  fs::create_directories(blocked / "config.json" / "inside");
  Config changed = live;
  changed.keep_awake = true;
  const Status s = commit_config(live, blocked / "config.json", changed);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("(os error "), std::string::npos) << s.error();
  EXPECT_FALSE(live.keep_awake);
  EXPECT_TRUE(fs::is_directory(blocked / "config.json"));

  // A read failure other than a missing file is a file-system error.
  auto r = load_config(blocked / "config.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, LoadError::Kind::FileSystem);
  EXPECT_EQ(r.error().text(), "Is a directory (os error 21)");

  // A successful commit replaces the live settings.
  ASSERT_TRUE(commit_config(live, path_, changed));
  EXPECT_TRUE(live.keep_awake);
  EXPECT_EQ(read_file(path_), serialize_config(changed));
  EXPECT_TRUE(try_save_config(path_, Config{}));
}

TEST(PlainHttp, RefusesOnlyPlainHttpBuckets) {
  const std::string refusal =
      "A plain-http bucket cannot serve a Pass name: the player would be blocked as mixed "
      "content. Use the bucket's https address.";
  EXPECT_EQ(refusal.size(), 123u);
  struct Case {
    Provider provider;
    const char* endpoint;
    bool refused;
  } cases[] = {
      {Provider::s3, "http://minio.local:9000", true},
      {Provider::other, "HTTP://MINIO", true},
      {Provider::r2, " \u3000http://x", true},
      {Provider::b2, "https://s3.example", false},
      {Provider::other, "", false},
      {Provider::other, "http:/x", false},
      {Provider::local, "http://anything", false},
  };
  for (const auto& c : cases) {
    Storage s;
    s.provider = c.provider;
    s.endpoint = c.endpoint;
    const Status st = check_config(s);
    EXPECT_EQ(!st.ok(), c.refused) << c.endpoint;
    if (!st.ok()) {
      EXPECT_EQ(st.error(), refusal);
    }
  }
}

TEST(ProviderNames, ParseExactTrimmedNames) {
  EXPECT_EQ(parse_provider(" r2 "), Provider::r2);
  EXPECT_EQ(parse_provider("\tlocal\u00a0"), Provider::local);
  EXPECT_EQ(parse_provider("R2"), std::nullopt);
  EXPECT_EQ(parse_provider(""), std::nullopt);
  EXPECT_EQ(parse_cloud_provider("other"), Provider::other);
  EXPECT_EQ(parse_cloud_provider("local"), std::nullopt);
}

}  // namespace
}  // namespace tessari
