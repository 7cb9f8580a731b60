#include "core/server/sharex_file_shape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessari::admin {
namespace {

// A file as the server prints it, with one key's JSON replaced (or left out with an empty
// text) and `after` following the object.
std::string file_with(const std::string& key = "", const std::string& json = "",
                      const std::string& after = "\n") {
  const std::pair<std::string, std::string> keys[] = {
      {"Version", "\"17.0.0\""},
      {"Name", "\"Tessari\""},
      {"DestinationType", "\"FileUploader\""},
      {"RequestMethod", "\"POST\""},
      {"RequestURL", "\"https://box.pass.tessari.example/api/upload\""},
      {"Headers", "{\"Authorization\": \"Bearer tu_CANARYtoken\"}"},
      {"Body", "\"MultipartFormData\""},
      {"FileFormName", "\"file\""},
  };
  std::string text = "{\n";
  bool first = true;
  for (const auto& [k, v] : keys) {
    const std::string value = k == key ? json : v;
    if (value.empty()) continue;
    if (!first) text += ",\n";
    first = false;
    text += "  \"" + k + "\": " + value;
  }
  return text + "\n}" + after;
}

TEST(SharexFile, TakesTheServersFile) {
  EXPECT_TRUE(is_sharex_file(file_with()));
  EXPECT_TRUE(is_sharex_file(file_with("", "", "")));
  EXPECT_TRUE(is_sharex_file(" \t\r\n" + file_with("", "", " \r\n\t ")));
}

TEST(SharexFile, AppliesEachKeysRule) {
  struct Case {
    const char* key;
    std::string json;  // "" leaves the key out
    bool taken;
  } cases[] = {
      {"Version", "\"x\"", true},
      {"Version", "\"\"", false},
      {"Version", "17", false},
      {"Version", "", false},
      {"Name", "\"Tessari\"", true},
      {"Name", "\"Tess\\u0061ri\"", true},
      {"Name", "\"tessari\"", false},
      {"Name", "\"Tessari \"", false},
      {"Name", "null", false},
      {"Name", "", false},
      {"DestinationType", "\"ImageUploader\"", false},
      {"DestinationType", "", false},
      {"RequestMethod", "\"post\"", false},
      {"RequestMethod", "\"PUT\"", false},
      {"RequestMethod", "", false},
      {"RequestURL", "\"/api/upload\"", true},
      {"RequestURL", "\"http://127.0.0.1:8470/api/upload\"", true},
      {"RequestURL", "\"api/upload\"", false},
      {"RequestURL", "\"https://box/api/upload/\"", false},
      {"RequestURL", "\"https://box/api/uploads\"", false},
      {"RequestURL", "[\"https://box/api/upload\"]", false},
      {"RequestURL", "", false},
      {"Headers", "{\"Authorization\": \"\"}", true},
      {"Headers", "{\"Accept\": \"*/*\", \"Authorization\": \"Bearer t\"}", true},
      {"Headers", "{\"authorization\": \"Bearer t\"}", false},
      {"Headers", "{\"Authorization \": \"Bearer t\"}", false},
      {"Headers", "{\"Authorization\": 7}", false},
      {"Headers", "{\"Authorization\": \"Bearer t\", \"Accept\": null}", false},
      {"Headers", "{\"Authorization\": {\"Bearer\": \"t\"}}", false},
      {"Headers", "{}", false},
      {"Headers", "\"Authorization: Bearer t\"", false},
      {"Headers", "[]", false},
      {"Headers", "", false},
      {"FileFormName", "\"File\"", false},
      {"FileFormName", "", false},
      {"Body", "", true},
      {"Body", "{\"nested\": [1, {\"deep\": true}], \"more\": null}", true},
      // Numbers as a reader into doubles takes them: beyond a double's range is refused, below
      // it reads as zero.
      {"Body", "40000e88580416", false},
      {"Body", "[1, {\"n\": -1.8e308}]", false},
      {"Body", "1" + std::string(309, '0'), false},
      {"Body", "1.7976931348623157e308", true},
      {"Body", "-2.5e-400", true},
      {"Body", "123456789012345678901234567890", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_sharex_file(file_with(c.key, c.json)), c.taken) << c.key << " = " << c.json;
  }
}

TEST(SharexFile, RefusesAnythingButOneObject) {
  const std::string good = file_with("", "", "");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"nothing", ""},
      {"blank", " \n"},
      {"plain text", "Saved uploader for owner\n"},
      {"an array", "[" + good + "]"},
      {"a string", "\"" + good + "\""},
      {"a second value after it", good + "\n" + good},
      {"a second value right after it", good + "{}"},
      {"text after it", good + "\nminted token for owner\n"},
      {"a NUL after it", good + std::string(1, '\0')},
      {"a cut-off file", good.substr(0, good.size() - 2)},
      {"a trailing comma", file_with("FileFormName", "\"file\",")},
      {"a key given twice", file_with("Body", "\"x\",\n  \"Name\": \"Tessari\"")},
      {"a header given twice",
       file_with("Headers", "{\"Authorization\": \"a\", \"Authorization\": \"b\"}")},
      {"an ignored key given twice", file_with("Body", "\"x\",\n  \"URL\": 1,\n  \"URL\": 2")},
      {"a key twice deep inside an ignored value",
       file_with("Body", "{\"a\": {\"b\": 1, \"b\": 2}}")},
      {"invalid UTF-8 in a value", file_with("Version", "\"1\xff\"")},
      {"invalid UTF-8 in a header", file_with("Headers", "{\"Authorization\": \"\xc3(\"}")},
      {"a byte-order mark", "\xef\xbb\xbf" + good},
      {"comments", "// ShareX\n" + good},
      {"nesting past the reader's limit",
       file_with("Body", std::string(200, '[') + std::string(200, ']'))},
  };
  for (const auto& c : cases) EXPECT_FALSE(is_sharex_file(c.text)) << c.what;
}

TEST(SharexFile, AFileOfAMebibyteIsRefusedAndOneJustBelowIsRead) {
  const std::string good = file_with("", "", "");
  std::string padded = good + std::string(sharex_file_limit - good.size(), ' ');
  ASSERT_EQ(padded.size(), sharex_file_limit);
  EXPECT_TRUE(is_sharex_file(padded));
  padded += ' ';
  ASSERT_EQ(padded.size(), std::size_t{1024 * 1024});
  EXPECT_FALSE(is_sharex_file(padded));
  // A 1 MiB file whose bulk is an ignored key.
  std::string big = file_with("Body", "\"" + std::string(1024 * 1024, 'x') + "\"");
  EXPECT_FALSE(is_sharex_file(big));
}

}  // namespace
}  // namespace tessari::admin
