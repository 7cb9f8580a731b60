// Replacing a file through a temporary file: the temporary file is made by the call alone, so a
// file already beside the target is never written through, and overlapping replacements of one
// file each end whole.
#include "core/platform/file_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

TEST(ReplaceFile, NeverWritesThroughAFileOrLinkAlreadyBesideTheTarget) {
  const testing::TempDir dir("tessari-replace");
  const fs::path elsewhere = dir / "elsewhere";
  std::ofstream(elsewhere) << "not yours";
  // What another user of the folder may have put at the name a writer once used.
  const std::string pid = std::to_string(::getpid());
  const fs::path file_target = dir / "Tessari.sxcu";
  const fs::path planted_file = dir / ("Tessari.sxcu." + pid + ".tmp");
  std::ofstream(planted_file) << "planted";
  fs::permissions(planted_file, fs::perms(0666));
  const fs::path link_target = dir / "config.json";
  const fs::path planted_link = dir / ("config.json." + pid + ".tmp");
  fs::create_symlink(elsewhere, planted_link);

  for (const fs::path& target : {file_target, link_target}) {
    for (const char* bytes : {"first token", "second token"}) {
      ASSERT_TRUE(replace_file(target, bytes, 0600)) << target << " " << bytes;
      EXPECT_EQ(testing::read_file(target), bytes);
      EXPECT_EQ(mode_bits(target), 0600u) << target;
    }
  }
  EXPECT_EQ(testing::read_file(planted_file), "planted");
  EXPECT_EQ(mode_bits(planted_file), 0666u);
  EXPECT_TRUE(fs::is_symlink(planted_link));
  EXPECT_EQ(testing::read_file(elsewhere), "not yours");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"Tessari.sxcu", "config.json", "elsewhere",
                                          planted_file.filename().string(),
                                          planted_link.filename().string()}));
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
