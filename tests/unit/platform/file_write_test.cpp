// Replacing a file through a temporary file: the temporary file is made by the call alone, so
// whatever is already at the name it draws is never written through nor waited on, and
// overlapping replacements of one file each end whole.
#include "core/platform/file_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/planted_names.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::platform {
namespace {

namespace fs = std::filesystem;

mode_t mode_bits(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Replaces a file twice while `plant` sits at the name each replacement draws first.
void replace_past_plant(testing::Plant plant) {
  const testing::TempDir dir("tessari-replace");
  const fs::path target = dir / "config.json";
  const fs::path planted = dir / "config.json.taken.tmp";
  const testing::PlantedScene scene(plant, planted, dir / "owners-file");
  for (const char* bytes : {"first token", "second token"}) {
    const auto replaced = scene.bounded(std::chrono::seconds(5), [&] {
      return replace_file(target, bytes, 0600, testing::draw_names({"taken", "fresh"}));
    });
    ASSERT_TRUE(replaced) << "still blocked on the planted name";
    ASSERT_TRUE(*replaced) << ::strerror(replaced->error());
    EXPECT_EQ(testing::read_file(target), bytes);
    EXPECT_EQ(mode_bits(target), 0600u);
  }
  EXPECT_EQ(scene.changed(), "");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"config.json", "config.json.taken.tmp", "owners-file"}));
}

TEST(ReplaceFile, NeverWritesThroughAnythingAtTheNameItDraws) {
  for (const testing::Plant plant : testing::every_plant) {
    SCOPED_TRACE(testing::plant_word(plant));
    replace_past_plant(plant);
  }
}

TEST(ReplaceFile, OverlappingReplacementsOfOneFileEachEndWhole) {
  const testing::TempDir dir("tessari-replace-race");
  const fs::path target = dir / "config.json";
  constexpr int writers = 6;
  constexpr int rounds = 30;
  std::vector<std::string> contents;
  for (int w = 0; w < writers; ++w) contents.push_back(std::string(256 * 1024, char('a' + w)));
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      while (!go) std::this_thread::yield();
      for (int r = 0; r < rounds; ++r) {
        if (!replace_file(target, contents[static_cast<std::size_t>(w)], 0600)) ++failures;
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  const std::string last = testing::read_file(target);
  EXPECT_NE(std::find(contents.begin(), contents.end(), last), contents.end())
      << "a file mixed from several writers, " << last.size() << " bytes";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
      << "a temporary file was left";
}

}  // namespace
}  // namespace tessari::platform
