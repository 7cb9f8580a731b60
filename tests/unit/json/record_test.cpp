#include "core/json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessari {
namespace {

enum class Shade : std::uint8_t { light = 0, dark = 1 };

struct Point {
  std::uint32_t x = 0;
  std::uint32_t y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// One member of each kind that descriptions know.
struct Sample {
  bool on = false;
  std::string title;
  std::uint16_t port = 80;
  std::uint64_t size = 0;
  Shade shade = Shade::light;
  Point at;
  std::optional<Point> pinned;  // written as null when absent
  std::optional<Point> kept;    // left out when absent
  std::string note;             // left out when empty
  std::vector<std::string> tags;
  std::vector<Point> path;

  friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace

template <>
struct json::Describe<Shade> {
  static constexpr std::string_view name = "enum Shade";
  static constexpr std::array<std::string_view, 2> values = {"light", "dark"};
};

template <>
struct json::Describe<Point> {
  static constexpr std::string_view name = "struct Point";
  static constexpr std::tuple fields = {
      json::field("x", &Point::x),
      json::field("y", &Point::y).or_default(),
  };
};

template <>
struct json::Describe<Sample> {
  static constexpr std::string_view name = "struct Sample";
  static constexpr auto unknown_keys = json::UnknownKeys::Refuse;
  static constexpr std::tuple fields = {
      json::field("on", &Sample::on),
      json::field("title", &Sample::title),
      json::field("port", &Sample::port).or_default(),
      json::field("size", &Sample::size).or_default(),
      json::field("shade", &Sample::shade).or_default(),
      json::field("at", &Sample::at).or_default(),
      json::dropped("legacy"),
      json::field("pinned", &Sample::pinned).or_default(),
      json::field("kept", &Sample::kept).omit_when_empty(),
      json::field("note", &Sample::note).omit_when_empty(),
      json::field("tags", &Sample::tags).or_default(),
      json::field("path", &Sample::path).or_default(),
  };
};

namespace {

Sample full_sample() {
  Sample s;
  s.on = true;
  s.title = "a \"title\"";
  s.port = 65535;
  s.size = UINT64_MAX;
  s.shade = Shade::dark;
  s.at = {1, 2};
  s.pinned = Point{3, 4};
  s.kept = Point{5, 0};
  s.note = "n";
  s.tags = {"x", "y"};
  s.path = {{6, 7}, {8, 9}};
  return s;
}

TEST(JsonRecord, WritesEveryKindInBothStyles) {
  EXPECT_EQ(json::to_text(full_sample(), json::Style::compact),
            R"({"on":true,"title":"a \"title\"","port":65535,"size":18446744073709551615,)"
            R"("shade":"dark","at":{"x":1,"y":2},"pinned":{"x":3,"y":4},"kept":{"x":5,"y":0},)"
            R"("note":"n","tags":["x","y"],"path":[{"x":6,"y":7},{"x":8,"y":9}]})");
  // Absent and empty members: null, or left out; empty lists stay.
  EXPECT_EQ(json::to_text(Sample{}, json::Style::pretty),
            "{\n"
            "  \"on\": false,\n"
            "  \"title\": \"\",\n"
            "  \"port\": 80,\n"
            "  \"size\": 0,\n"
            "  \"shade\": \"light\",\n"
            "  \"at\": {\n"
            "    \"x\": 0,\n"
            "    \"y\": 0\n"
            "  },\n"
            "  \"pinned\": null,\n"
            "  \"tags\": [],\n"
            "  \"path\": []\n"
            "}");
}

TEST(JsonRecord, ReadsWhatItWrites) {
  for (const Sample& s : {full_sample(), Sample{}}) {
    for (const json::Style style : {json::Style::pretty, json::Style::compact}) {
      auto back = json::from_text<Sample>(json::to_text(s, style));
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(*back, s);
    }
  }
}

TEST(JsonRecord, ReadingKeepsDefaultsSkipsAndRefuses) {
  struct Case {
    const char* text;
    const char* error;  // empty when the record is read
  } cases[] = {
      {R"({"on":true,"title":"t"})", ""},
      {R"({"on":true,"title":"t","pinned":null,"legacy":{"any":[1]}})", ""},
      {R"({"on":true,"title":"t","at":{"x":1,"colour":"red"}})", ""},
      {R"({"title":"t"})", "missing field `on` at line 1 column 13"},
      {R"({"on":true,"title":"t","at":{"y":1}})", "missing field `x` at line 1 column 35"},
      {R"({"on":true,"title":"t","port":65536})",
       "invalid value: integer `65536`, expected u16 at line 1 column 35"},
      {R"({"on":true,"title":"t","at":{"x":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 43"},
      {R"({"on":true,"title":"t","size":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 32"},
      {R"({"on":true,"title":"t","shade":"Dark"})",
       "unknown variant `Dark`, expected `light` or `dark` at line 1 column 37"},
      {R"({"on":true,"title":null})", "invalid type: null, expected a string at line 1 column 23"},
      {R"({"on":true,"title":"t","at":null})",
       "invalid type: null, expected struct Point at line 1 column 32"},
      {R"({"on":true,"title":"t","tags":["a",1]})",
       "invalid type: integer `1`, expected a string at line 1 column 36"},
      {R"({"on":true,"title":"t","path":{}})",
       "invalid type: map, expected a sequence at line 1 column 30"},
      {R"({"on":true,"title":"t","colour":1})",
       "unknown field `colour`, expected one of `on`, `title`, `port`, `size`, `shade`, `at`, "
       "`legacy`, `pinned`, `kept`, `note`, `tags`, `path` at line 1 column 31"},
      {R"({"on":true,"title":"t","legacy":1,"legacy":2})",
       "duplicate field `legacy` at line 1 column 42"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<Sample>(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(r) << c.text << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }

  auto r = json::from_text<Sample>(
      R"({"on":true,"title":"t","at":{"x":1},"pinned":null,"tags":["a"],"path":[{"x":2}]})");
  ASSERT_TRUE(r) << r.error();
  Sample expected;
  expected.on = true;
  expected.title = "t";
  expected.at = {1, 0};
  expected.tags = {"a"};
  expected.path = {{2, 0}};
  EXPECT_EQ(*r, expected);
}

// A settings record like Config, and a panel like the page's settings object that shows some of
// them. `made_up` is a setting added by nothing but its member and its description line.
struct Sound {
  bool chime = true;
  std::uint16_t volume = 40;
};

struct Stored {
  std::string owner;
  Sound sound;
  bool night = false;
  bool made_up = true;
};

struct Panel {
  Stored stored;
  std::string computed;
};

}  // namespace

template <>
struct json::Describe<Sound> {
  static constexpr std::string_view name = "struct Sound";
  static constexpr std::tuple fields = {
      json::field("chime", &Sound::chime).page("chime"),
      json::field("volume", &Sound::volume).page("sound_volume"),
  };
};

template <>
struct json::Describe<Stored> {
  static constexpr std::string_view name = "struct Stored";
  static constexpr std::tuple fields = {
      json::field("owner", &Stored::owner).page("owner_name"),
      json::field("sound", &Stored::sound),
      json::field("night", &Stored::night).page("night"),
      json::field("made_up", &Stored::made_up).or_default().page("made_up"),
  };
};

template <>
struct json::Describe<Panel> {
  static constexpr std::tuple fields = {
      json::page_setting(&Panel::stored, "night"),
      json::field("computed", &Panel::computed),
      json::page_setting(&Panel::stored, "owner_name"),
      json::other_page_settings(&Panel::stored),
  };
};

namespace {

TEST(JsonRecord, APanelShowsStoredSettingsListedFirstThenTheOthers) {
  auto stored = json::from_text<Stored>(
      R"({"owner":"ann","sound":{"chime":false,"volume":7},"night":true,"made_up":false})");
  ASSERT_TRUE(stored) << stored.error();
  Panel panel{*stored, "made here"};
  // Listed entries in their order; then the other marked settings in the stored record's
  // order, nested ones included, under their page names.
  EXPECT_EQ(json::to_text(panel, json::Style::compact),
            R"({"night":true,"computed":"made here","owner_name":"ann","chime":false,)"
            R"("sound_volume":7,"made_up":false})");
  EXPECT_EQ(json::to_text(Panel{}, json::Style::compact),
            R"({"night":false,"computed":"","owner_name":"","chime":true,"sound_volume":40,)"
            R"("made_up":true})");
}

// A shown record that takes some of a stored record's members by their stored keys, in its own
// order and between its own members.
struct Shown {
  Sample stored;
  std::string label;
};

}  // namespace

template <>
struct json::Describe<Shown> {
  static constexpr std::tuple fields = {
      json::stored_key(&Shown::stored, "shade"), json::field("label", &Shown::label),
      json::stored_key(&Shown::stored, "at"),    json::stored_key(&Shown::stored, "note"),
      json::stored_key(&Shown::stored, "on"),
  };
};

namespace {

TEST(JsonRecord, StoredKeysAreWrittenAsTheStoredRecordWritesThem) {
  Shown shown{full_sample(), "made here"};
  EXPECT_EQ(json::to_text(shown, json::Style::compact),
            R"({"shade":"dark","label":"made here","at":{"x":1,"y":2},"note":"n","on":true})");
  // An empty member its description leaves out stays out here too.
  shown.stored.note.clear();
  EXPECT_EQ(json::to_text(shown, json::Style::compact),
            R"({"shade":"dark","label":"made here","at":{"x":1,"y":2},"on":true})");
}

}  // namespace
}  // namespace tessari
