/*
 * Tests CommandArgs, which reads a command's argument text once and, after check against a table
 * of ArgRule entries, gives typed access to the arguments it checked. An object argument comes
 * back as compact JSON text in a SecretString, so that a command body can read it with its own
 * strict reader, as read_form does here. Asking for an argument that was not checked as that type
 * throws logic_error. A command with no rules accepts any text, except text with a key given
 * twice.
 */
#include "core/ipc/command_args.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/json/reader.hpp"

namespace tessari::ipc {
namespace {

using enum ArgType;

// Each rule names a key and its type; the object rule also carries the type name that refusals
// quote.
constexpr ArgRule form_args[] = {{"form", Object, "StorageForm"}};
constexpr ArgRule cap_args[] = {{"gb", Number}, {"hard", Boolean}};
constexpr ArgRule token_args[] = {{"token", String}};

struct Form {
  std::string provider;
  std::string key;
  std::vector<double> sizes;
};

// A form body's own strict reading of the object's text.
Result<Form> read_form(std::string_view text) {
  // The callback receives field indices in this array's order: 0 for provider, 1 for key, 2 for
  // sizes.
  static constexpr json::Field fields[] = {{"provider", true}, {"key", true}, {"sizes", false}};
  return json::parse<Form>(text, [](json::Reader& reader) {
    Form form;
    // UnknownKeys::Refuse turns any other key into a refusal, as the colour case below shows.
    json::read_record(reader, "struct StorageForm", fields, json::UnknownKeys::Refuse,
                      [&](std::size_t field) {
                        if (field == 0) form.provider = reader.read_string();
                        if (field == 1) form.key = reader.read_string();
                        if (field == 2) {
                          reader.begin_array("a sequence");
                          while (reader.more_elements()) form.sizes.push_back(reader.read_number());
                        }
                      });
    return form;
  });
}

TEST(CommandArgs, AnObjectArgumentIsKeptForTheBodysStrictReader) {
  const CommandArgs args(
      R"({ "other": [1, {"x": null}],
           "form": {"provider": "r2", "key": "s3cr\"t \u00e9", "sizes": [1, 2.5, 1e3]} })");
  ASSERT_TRUE(args.check("save_storage", form_args));
  const SecretString text = args.object_text("form");
  EXPECT_EQ(text.expose(), R"({"provider":"r2","key":"s3cr\"t )"
                           "\u00e9"
                           R"(","sizes":[1,2.5,1000.0]})");
  const auto form = read_form(text.expose());
  ASSERT_TRUE(form) << form.error();
  EXPECT_EQ(form->provider, "r2");
  EXPECT_EQ(form->key, "s3cr\"t \u00e9");
  EXPECT_EQ(form->sizes, (std::vector<double>{1, 2.5, 1000}));

  // The body's own refusals still reach what the page sent.
  const CommandArgs unknown(R"({"form":{"provider":"r2","key":"k","colour":"red"}})");
  ASSERT_TRUE(unknown.check("save_storage", form_args));
  const auto refused = read_form(unknown.object_text("form").expose());
  ASSERT_FALSE(refused);
  // Positions count within the object's own text: column 35 is the closing quote of "colour".
  EXPECT_EQ(refused.error(),
            "unknown field `colour`, expected one of `provider`, `key`, `sizes` at line 1 column "
            "35");
}

TEST(CommandArgs, ValuesOfCheckedArguments) {
  // Keys may come in any order, and the integer 2 reads as the number 2.0.
  const CommandArgs cap(R"({"hard":true,"gb":2})");
  ASSERT_TRUE(cap.check("save_cap", cap_args));
  EXPECT_EQ(cap.number("gb"), 2.0);
  EXPECT_TRUE(cap.boolean("hard"));
  const CommandArgs fraction(R"({"gb":0.25,"hard":false})");
  EXPECT_EQ(fraction.number("gb"), 0.25);
  EXPECT_FALSE(fraction.boolean("hard"));

  const CommandArgs token(R"({"token":"tsp_\u0041bc\n"})");
  ASSERT_TRUE(token.check("save_token", token_args));
  EXPECT_EQ(token.string("token"), "tsp_Abc\n");
}

TEST(CommandArgs, AskingForAnArgumentThatWasNotCheckedIsAFault) {
  const CommandArgs args(R"({"gb":"2","hard":true})");
  // The string "2" for gb fails the check. Every getter below then throws: gb and hard asked as
  // the wrong types, a key never given, and a number asked as an object.
  EXPECT_FALSE(args.check("save_cap", cap_args));
  EXPECT_THROW(args.number("gb"), std::logic_error);
  EXPECT_THROW(args.string("hard"), std::logic_error);
  EXPECT_THROW(args.boolean("missing"), std::logic_error);
  EXPECT_THROW(args.object_text("gb"), std::logic_error);
}

TEST(CommandArgs, ACommandWithoutArgumentsTakesAnyText) {
  // With an empty rule list the text is ignored, even when it is not JSON at all.
  for (const char* text : {"{}", R"({"extra":[1,2]})", "[]", "nonsense", ""}) {
    EXPECT_TRUE(CommandArgs(text).check("ui_state", {})) << text;
  }
  // Only a key given twice is refused, since the reading stops there.
  const Status twice = CommandArgs(R"({"a":1,"a":1})").check("ui_state", {});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "invalid args `a` for command `ui_state`: duplicate field `a`");
}

}  // namespace
}  // namespace tessari::ipc
