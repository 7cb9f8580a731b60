#include "core/platform/system_theme.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessari::platform {
namespace {

TEST(SystemTheme, MapsThePortalColorSchemeToTheLightThemeNumber) {
  EXPECT_EQ(light_theme_value(0), 1u);  // no preference: light
  EXPECT_EQ(light_theme_value(1), 0u);  // prefer dark
  EXPECT_EQ(light_theme_value(2), 1u);  // prefer light
  EXPECT_EQ(light_theme_value(3), std::nullopt);
}

TEST(SystemTheme, DarkOnlyWhenTheNumberWasReadAndIsZero) {
  EXPECT_TRUE(FixedSystemTheme(0).theme_is_dark());
  EXPECT_FALSE(FixedSystemTheme(1).theme_is_dark());
  EXPECT_FALSE(FixedSystemTheme(7).theme_is_dark());
  EXPECT_FALSE(FixedSystemTheme(std::nullopt).theme_is_dark());
  EXPECT_EQ(FixedSystemTheme(0).describe(), "SystemTheme");
}

TEST(SystemTheme, NoneWithoutASessionBus) {
  // In a child, so that neither the environment change nor GIO's shared connection leaks into
  // other tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", "/nonexistent-tessari-runtime", 1);
    setenv("DISPLAY", ":99", 1);  // would invite an autolaunch attempt
    const PortalSystemTheme theme;
    _exit(theme.theme_read() == std::nullopt && !theme.theme_is_dark() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tessari::platform
