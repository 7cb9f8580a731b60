#include "core/storage/store_forms.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/ipc/command_args.hpp"
#include "core/ipc/command_table.hpp"

namespace tessari {
namespace {

// A call's arguments as the dispatcher checks them for `command`: nothing, or the refusal.
std::optional<std::string> refusal(const char* command, const std::string& args) {
  const ipc::CommandEntry* entry = ipc::find_command(command);
  EXPECT_NE(entry, nullptr);
  const Status checked = ipc::CommandArgs(args).check(command, entry->args);
  if (checked) return std::nullopt;
  return checked.error();
}

StorageForm storage_form(const std::string& args) {
  const ipc::CommandArgs read(args);
  EXPECT_TRUE(read.check("save_storage", ipc::find_command("save_storage")->args)) << args;
  auto form = read_storage_form(read.record("form"));
  EXPECT_TRUE(form) << args;
  return form ? std::move(form).value() : StorageForm{};
}

TEST(StorageFormReader, RefusesWithTheHostsArgumentErrors) {
  const std::string head = "invalid args `form` for command `save_storage`: ";
  const struct {
    const char* args;
    std::string reason;
  } cases[] = {
      {R"({"form":{"provider":"local","bucket":"","dir":"/srv/clips"}})",
       "missing field `endpoint`"},
      {R"({"form":{"endpoint":"","bucket":""}})", "missing field `provider`"},
      {R"({"form":{"provider":"r2","endpoint":"e"}})", "missing field `bucket`"},
      {R"({"form":{"provider":"r2","endpoint":null,"bucket":"b"}})",
       "invalid type: null, expected a string"},
      // Keys are read in the order sent: the mistyped one before the missing one.
      {R"({"form":{"endpoint":null}})", "invalid type: null, expected a string"},
      {R"({"form":{"provider":"r2","endpoint":"e","bucket":"b","force_path_style":"true"}})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"form":{"provider":"r2","endpoint":"e","bucket":"b","force_path_style":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"form":{"provider":"r2","endpoint":"e","bucket":"b","access_key":5}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"form":{"provider":"local","endpoint":"","bucket":"","dir":1.5}})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"form":{"provider":["r2"],"endpoint":"","bucket":""}})",
       "invalid type: sequence, expected a string"},
      {R"({"form":{"provider":"r2","endpoint":"","bucket":"","secret_key":{}}})",
       "invalid type: map, expected a string"},
      {R"({"form":{"provider":"r2","endpoint":"e","bucket":"b","dir":"a","dir":"b"}})",
       "duplicate field `dir`"},
      {R"({"form":["local",""]})", "invalid length 2, expected struct StorageForm with 9 elements"},
      {R"({"form":[]})", "invalid length 0, expected struct StorageForm with 9 elements"},
      {R"({"form":["r2","e","b","","",false,"","a","s","extra"]})",
       "invalid length 10, expected fewer elements in array"},
      {R"({"form":["r2","e","b","","","no"]})", "invalid type: string \"no\", expected a boolean"},
      {R"({"form":"local"})", "invalid type: string \"local\", expected struct StorageForm"},
      {R"({"form":null})", "invalid type: null, expected struct StorageForm"},
      {R"({"form":7})", "invalid type: integer `7`, expected struct StorageForm"},
      {R"({"form":true})", "invalid type: boolean `true`, expected struct StorageForm"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal("save_storage", c.args), head + c.reason) << c.args;
  EXPECT_EQ(refusal("save_storage", "{}"),
            "invalid args `form` for command `save_storage`: command save_storage missing "
            "required key form");
}

TEST(StorageFormReader, TakesValuesAsSentWithDefaultsForTheOptionalKeys) {
  const StorageForm full = storage_form(
      R"({"form":{"secret_key":" s3cr\u00e9t ","provider":" b2 ","endpoint":" https://e ",)"
      R"("bucket":" clips ","region":" eu ","key_prefix":" p/ ","force_path_style":true,)"
      R"("dir":" /d ","access_key":" AK "}})");
  EXPECT_EQ(full.provider, " b2 ");
  EXPECT_EQ(full.endpoint, " https://e ");
  EXPECT_EQ(full.bucket, " clips ");
  EXPECT_EQ(full.region, " eu ");
  EXPECT_EQ(full.key_prefix, " p/ ");
  EXPECT_TRUE(full.force_path_style);
  EXPECT_EQ(full.dir, " /d ");
  EXPECT_EQ(full.access_key.expose(), " AK ");
  EXPECT_EQ(full.secret_key.expose(), " s3cr\u00e9t ");

  // A folder form with a key the list does not know: accepted, the key ignored.
  const StorageForm folder = storage_form(
      R"({"form":{"provider":"local","endpoint":"","bucket":"","dir":"/srv","colour":[1,{}]}})");
  EXPECT_EQ(folder.provider, "local");
  EXPECT_EQ(folder.dir, "/srv");
  EXPECT_EQ(folder.region, "");
  EXPECT_FALSE(folder.force_path_style);
  EXPECT_TRUE(folder.access_key.empty() && folder.secret_key.empty());

  // The array form: values in declaration order, missing trailing ones at their defaults.
  const StorageForm short_array = storage_form(R"({"form":["other","https://e","b"]})");
  EXPECT_EQ(short_array.provider, "other");
  EXPECT_EQ(short_array.bucket, "b");
  EXPECT_EQ(short_array.dir, "");
  const StorageForm whole_array =
      storage_form(R"({"form":["s3","https://e","b","r","k",true,"/d","A","S"]})");
  EXPECT_EQ(whole_array.region, "r");
  EXPECT_EQ(whole_array.key_prefix, "k");
  EXPECT_TRUE(whole_array.force_path_style);
  EXPECT_EQ(whole_array.dir, "/d");
  EXPECT_EQ(whole_array.access_key.expose(), "A");
  EXPECT_EQ(whole_array.secret_key.expose(), "S");
}

TEST(CardFormReader, RefusalsAndValues) {
  const std::string head = "invalid args `form` for command `check_picked`: ";
  const struct {
    const char* args;
    std::string reason;
  } cases[] = {
      {R"({"form":{}})", "missing field `provider`"},
      {R"({"form":{"folder":"/x"}})", "missing field `provider`"},
      {R"({"form":{"provider":null}})", "invalid type: null, expected a string"},
      {R"({"form":{"provider":"r2","force_path_style":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"form":{"provider":"r2","provider":"b2"}})", "duplicate field `provider`"},
      {R"({"form":[]})", "invalid length 0, expected struct CardForm with 7 elements"},
      {R"({"form":["local","/x","","",false,"","","more"]})",
       "invalid length 8, expected fewer elements in array"},
      {R"({"form":"r2"})", "invalid type: string \"r2\", expected struct CardForm"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal("check_picked", c.args), head + c.reason) << c.args;

  // The page adds a key_prefix to a bucket card: no effect.
  const ipc::CommandArgs args(
      R"({"form":{"provider":"b2","endpoint":"https://e","bucket":"b","key_prefix":"",)"
      R"("force_path_style":false,"access_key":"A","secret_key":"S"}})");
  ASSERT_TRUE(args.check("check_picked", ipc::find_command("check_picked")->args));
  auto card = read_card_form(args.record("form"));
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->provider, "b2");
  EXPECT_EQ(card->folder, "");
  EXPECT_EQ(card->endpoint, "https://e");
  EXPECT_EQ(card->access_key.expose(), "A");
  EXPECT_EQ(card->secret_key.expose(), "S");

  const ipc::CommandArgs array(R"({"form":["local","/srv/next"]})");
  ASSERT_TRUE(array.check("check_picked", ipc::find_command("check_picked")->args));
  auto folder = read_card_form(array.record("form"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->folder, "/srv/next");
  EXPECT_FALSE(folder->force_path_style);
}

TEST(StoreTargets, BucketTargetAndFolderStorage) {
  const struct {
    const char* provider;
    Provider parsed;
  } providers[] = {
      {" b2 ", Provider::b2}, {"s3", Provider::s3},  {"other", Provider::other},
      {"B2", Provider::r2},   {"zip", Provider::r2}, {"", Provider::r2},
  };
  for (const auto& p : providers) {
    StorageForm form;
    form.provider = p.provider;
    form.endpoint = " https://e.example ";
    form.bucket = "\tclips ";
    form.region = " eu ";
    form.key_prefix = " tessari/ ";
    form.force_path_style = true;
    form.dir = "/ignored";
    const Storage s = bucket_target(form);
    EXPECT_EQ(s, (Storage{p.parsed, "https://e.example", "clips", "eu", "tessari/", true, ""}))
        << p.provider;
  }
  EXPECT_EQ(folder_storage("  /srv/clips \n", " p/ "),
            (Storage{Provider::local, "", "", "", "p/", false, "/srv/clips"}));
}

}  // namespace
}  // namespace tessari
