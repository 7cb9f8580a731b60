#include "core/platform/same_path.hpp"

#include <gtest/gtest.h>

namespace tessari::platform {
namespace {

TEST(SamePath, NormalisesSlashesAndTheVerbatimPrefixButNotCase) {
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\x/y"), "C:\\x\\y");
  EXPECT_EQ(strip_verbatim_prefix("//?/C:/x"), "C:\\x");
  EXPECT_EQ(strip_verbatim_prefix("/opt/t/a"), "\\opt\\t\\a");
  EXPECT_TRUE(same_path("C:/Tessari/tessari-server.exe", "\\\\?\\C:\\Tessari\\tessari-server.exe"));
  EXPECT_TRUE(same_path("/opt/tessari/tessari-server.exe", "/opt/tessari/tessari-server.exe"));
  EXPECT_FALSE(same_path("/opt/tessari/tessari-server.exe", "/opt/Tessari/tessari-server.exe"));
  EXPECT_FALSE(same_path("/opt/tessari/a", "/opt/tessari/a "));
}

}  // namespace
}  // namespace tessari::platform
