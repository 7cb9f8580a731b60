#include "core/ipc/pick_folder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/quiet_gui.hpp"
#include "support/recording_gui.hpp"

namespace tessari {
namespace {

TEST(LocalFolder, TakesPathsAndLocalFileAddressesOnly) {
  struct Case {
    const char* answer;
    std::optional<std::string> folder;
  } cases[] = {
      {"/home/owner/clips", "/home/owner/clips"},
      {"/home/owner/my clips", "/home/owner/my clips"},
      {"file:///home/owner/my%20clips", "/home/owner/my clips"},
      {"file://localhost/srv/clips", "/srv/clips"},
      {"FILE://LocalHost/srv/clips", "/srv/clips"},
      {"file:///srv/caf%C3%A9", "/srv/caf\xC3\xA9"},
      {"file://nas/share/clips", std::nullopt},
      {"file:/srv/clips", std::nullopt},
      {"file://", std::nullopt},
      {"file:///srv/%2", std::nullopt},
      {"file:///srv/%zz", std::nullopt},
      {"file:///srv/a%00b", std::nullopt},
      {"smb://nas/share", std::nullopt},
      {"https://example.com/clips", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto folder = local_folder(c.answer);
    if (!c.folder) {
      EXPECT_FALSE(folder) << c.answer;
    } else {
      ASSERT_TRUE(folder) << c.answer;
      EXPECT_EQ(folder->string(), *c.folder) << c.answer;
    }
  }
}

TEST(PickFolder, ShowsThePickerWithItsTitleAndStart) {
  testing::RecordingGui gui;
  gui.picked = std::filesystem::path("/srv/clips");
  EXPECT_EQ(pick_folder(gui, "/home/owner/Downloads", "Where should the profile go?"),
            std::filesystem::path("/srv/clips"));
  EXPECT_EQ(gui.pickers,
            std::vector<std::string>{"/home/owner/Downloads | Where should the profile go?"});

  gui.picked.reset();
  EXPECT_EQ(pick_folder(gui, "/home/owner", "Folder"), std::nullopt);
  gui.picked = std::filesystem::path("file://nas/share");
  EXPECT_EQ(pick_folder(gui, "/home/owner", "Folder"), std::nullopt);
}

class ThrowingPicker final : public testing::QuietGui {
 public:
  std::optional<std::filesystem::path> pick_folder(const std::filesystem::path&,
                                                   const std::string&) override {
    throw std::runtime_error("the dialog broke");
  }
};

TEST(PickFolder, AJobThatFailsCountsAsNothingPicked) {
  ThrowingPicker gui;
  EXPECT_EQ(tessari::pick_folder(gui, "/home/owner", "Folder"), std::nullopt);
}

}  // namespace
}  // namespace tessari
