#include "core/platform/nearest_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

namespace fs = std::filesystem;

TEST(NearestExistingFolder, TheFolderItselfOrTheNearestOneAboveThatIsThere) {
  testing::TempDir dir;
  fs::create_directories(dir / "home" / "owner");
  std::ofstream(dir / "home" / "owner" / "notes.txt") << "x";
  const struct {
    fs::path start, wanted;
  } cases[] = {
      {dir / "home" / "owner", dir / "home" / "owner"},
      {dir / "home" / "owner" / "Downloads", dir / "home" / "owner"},
      {dir / "home" / "owner" / "Downloads" / "deeper" / "still", dir / "home" / "owner"},
      // A file is no folder to start in: its folder is.
      {dir / "home" / "owner" / "notes.txt", dir / "home" / "owner"},
      {dir / "gone", dir.path()},
      {"/", "/"},
      {"/proc/tessari-clips/x", "/proc"},
      // Nothing to walk up to: left as it was.
      {"", ""},
      {"relative/Downloads", "relative/Downloads"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearest_existing_folder(c.start), c.wanted) << c.start;
  }
}

}  // namespace
}  // namespace tessari::platform
