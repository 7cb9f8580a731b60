// The web engine's switches: the lists they hold, how the engine splits them, and the argument
// list that hands them over after the application object's own arguments, with the owner's
// switches taken out of the environment.
#include "src/host/engine_switches.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessari::host {
namespace {

TEST(WebEngineSwitches, TheFeatureJoinsTheOneListTheEngineReads) {
  const struct {
    std::string_view flags, wanted;
  } cases[] = {
      {"", "--disable-features=Parked"},
      {"--disable-gpu", "--disable-gpu --disable-features=Parked"},
      {"--disable-gpu ", "--disable-gpu --disable-features=Parked"},
      {"--disable-features=A", "--disable-features=A,Parked"},
      {"--disable-features=", "--disable-features=Parked"},
      {"--disable-features=A --disable-gpu", "--disable-features=A,Parked --disable-gpu"},
      // The engine reads the last switch of a name.
      {"--disable-features=A --disable-features=B",
       "--disable-features=A --disable-features=B,Parked"},
      {"--disable-features=A,Parked,B", "--disable-features=A,Parked,B"},
      {"--disable-features=ParkedToo", "--disable-features=ParkedToo,Parked"},
      {"--x--disable-features=A", "--x--disable-features=A --disable-features=Parked"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_disabled_feature(split_switches(c.flags), "Parked"), split_switches(c.wanted))
        << "flags: " << c.flags;
  }
}

TEST(WebEngineSwitches, TheSchemeIsOneBlinkSettingOfTheLastList) {
  const struct {
    std::string_view flags, wanted;
  } cases[] = {
      {"", "--blink-settings=preferredColorScheme=0"},
      {"--disable-gpu", "--disable-gpu --blink-settings=preferredColorScheme=0"},
      {"--blink-settings=a=1", "--blink-settings=a=1,preferredColorScheme=0"},
      {"--blink-settings=", "--blink-settings=preferredColorScheme=0"},
      {"--blink-settings=preferredColorScheme=1 --disable-gpu",
       "--blink-settings=preferredColorScheme=0 --disable-gpu"},
      {"--blink-settings=a=1,preferredColorScheme=1,b=2",
       "--blink-settings=a=1,preferredColorScheme=0,b=2"},
      {"--blink-settings=preferredColorSchemeToo=1",
       "--blink-settings=preferredColorSchemeToo=1,preferredColorScheme=0"},
      // The engine reads the last switch of a name.
      {"--blink-settings=a=1 --blink-settings=b=2",
       "--blink-settings=a=1 --blink-settings=b=2,preferredColorScheme=0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_blink_setting(split_switches(c.flags), "preferredColorScheme", "0"),
              split_switches(c.wanted))
        << "flags: " << c.flags;
  }
}

TEST(WebEngineSwitches, AreSplitAsTheEngineSplitsTheVariable) {
  using List = std::vector<std::string>;
  const struct {
    std::string_view flags;
    List wanted;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"--a  --b ", {"--a", "--b"}},
      {"--blink-settings=\"a=b c\" --d", {"--blink-settings=a=b c", "--d"}},
      {"\"--x y\"z w", {"--x yz", "w"}},
      // A stretch of nothing but quotes is an empty switch, except at the end.
      {"\"\" --a", {"", "--a"}},
      {"--a \"\"", {"--a"}},
      // Only spaces part switches.
      {"--a\t--b", {"--a\t--b"}},
      // An unclosed quote runs to the end.
      {"--a \"b c", {"--a", "b c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_switches(c.flags), c.wanted) << "flags: " << c.flags;
  }
}

// The arguments from argc and argv, as the application object reads them.
std::vector<std::string> arguments_of(EngineArguments& arguments) {
  std::vector<std::string> out;
  for (int i = 0; i < arguments.argc(); ++i) out.emplace_back(arguments.argv()[i]);
  EXPECT_EQ(arguments.argv()[arguments.argc()], nullptr) << "the list is closed by a null";
  return out;
}

TEST(WebEngineSwitches, TheOwnersSwitchesLeaveTheEnvironmentForTheArguments) {
  using List = std::vector<std::string>;
  const std::string feature = "--disable-features=CompressParkableStrings";
  const struct {
    std::optional<std::string> owner;
    std::optional<bool> dark;
    List switches;
  } cases[] = {
      {std::nullopt, std::nullopt, {feature}},
      {std::nullopt, true, {feature, "--blink-settings=preferredColorScheme=0"}},
      {"--disable-gpu --disable-features=A",
       false,
       {"--disable-gpu", "--disable-features=A,CompressParkableStrings",
        "--blink-settings=preferredColorScheme=1"}},
      {"--blink-settings=\"a=b c\"",
       true,
       {"--blink-settings=a=b c,preferredColorScheme=0", feature}},
      {"", std::nullopt, {feature}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner.value_or("(unset)"));
    if (c.owner) {
      ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", c.owner->c_str(), 1);
    } else {
      ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }
    std::string program = "tessari-desktop", own = "--own", qt_own = "-reverse";
    char* argv[] = {program.data(), own.data(), qt_own.data(), nullptr};
    EngineArguments arguments(3, argv);
    EXPECT_EQ(::getenv("QTWEBENGINE_CHROMIUM_FLAGS"), nullptr);
    EXPECT_EQ(arguments_of(arguments), (List{"tessari-desktop", "--own", "-reverse"}));

    // The application object takes its own argument out; the switches follow what it left.
    arguments.argv()[2] = nullptr;
    arguments.argc() = 2;
    arguments.hand_to_engine(c.dark);
    List wanted{"tessari-desktop", "--own", "--webEngineArgs"};
    wanted.insert(wanted.end(), c.switches.begin(), c.switches.end());
    EXPECT_EQ(arguments_of(arguments), wanted);
    // A second hand replaces the first.
    arguments.hand_to_engine(c.dark);
    EXPECT_EQ(arguments_of(arguments), wanted);
  }
}

}  // namespace
}  // namespace tessari::host
