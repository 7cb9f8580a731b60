#include "core/logs/app_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/build_settings.hpp"
#include "core/os_error.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::logs {
namespace {

namespace fs = std::filesystem;

using tessari::testing::read_file;
using tessari::testing::write_file;

class AppLogTest : public ::testing::Test {
 protected:
  fs::path current() const { return dir_ / "tessari-app.log"; }
  fs::path copy(int n) const { return dir_ / ("tessari-app.log." + std::to_string(n)); }

  Log open_log() {
    auto log = open_app_log(dir_);
    EXPECT_TRUE(log.ok()) << log.error();
    return std::move(log).value();
  }

  tessari::testing::TempDir temp_{"tessari-log"};
  fs::path dir_ = temp_.path();
};

TEST(RotatedLogName, AppendsDotAndNumberInTheSameFolder) {
  EXPECT_EQ(rotated_log_name("/var/logs/tessari-app.log", 1), "/var/logs/tessari-app.log.1");
  EXPECT_EQ(rotated_log_name("/var/logs/tessari-app.log", 12), "/var/logs/tessari-app.log.12");
}

TEST_F(AppLogTest, OpenCreatesMissingFoldersAndAnOwnerOnlyFile) {
  const fs::path logs = dir_ / "a" / "b" / "logs";
  auto log = open_app_log(logs);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_TRUE(log->is_open());
  EXPECT_EQ(log->path, logs / "tessari-app.log");
  EXPECT_EQ(log->size, 0u);
  EXPECT_EQ(log->limit, 10'485'760u);
  EXPECT_EQ(log->keep, 3u);
  struct stat info;
  ASSERT_EQ(::stat(log->path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AppLogTest, OpenTakesTheExistingLengthAndAppends) {
  write_file(current(), "earlier line\n");
  Log log = open_log();
  EXPECT_EQ(log.size, 13u);
  ASSERT_TRUE(write_log(log, "tessari: starting").ok());
  EXPECT_EQ(read_file(current()), "earlier line\ntessari: starting\n");
  EXPECT_EQ(log.size, 31u);
}

TEST_F(AppLogTest, OpenFailsWithTheSystemsError) {
  write_file(dir_ / "plain", "x");
  auto under_file = open_app_log(dir_ / "plain" / "logs");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error(), os_error_text(ENOTDIR));

  fs::create_directory(current());
  auto on_folder = open_app_log(dir_);
  ASSERT_FALSE(on_folder.ok());
  EXPECT_EQ(on_folder.error(), os_error_text(EISDIR));
}

TEST_F(AppLogTest, EmptyTextWritesALoneLineFeed) {
  Log log = open_log();
  ASSERT_TRUE(write_log(log, "").ok());
  EXPECT_EQ(read_file(current()), "\n");
  EXPECT_EQ(log.size, 1u);
}

TEST_F(AppLogTest, WritesTheMaskedTextAndCountsItsLength) {
  Log log = open_log();
  const std::string token = std::string(build::pass_token_prefix) + "abcdefghijklmnopqrstuvwx";
  ASSERT_TRUE(write_log(log, "token: saved " + token).ok());
  ASSERT_TRUE(write_log(log, "a\r").ok());
  EXPECT_EQ(read_file(current()), "token: saved (redacted)\na\r\n");
  EXPECT_EQ(log.size, 24u + 3u);
}

TEST_F(AppLogTest, LineLongerThanTheLimitIsWrittenWholeIntoAnEmptyFile) {
  Log log = open_log();
  const std::string text(log.limit + 10, 'x');
  ASSERT_TRUE(write_log(log, text).ok());
  EXPECT_FALSE(fs::exists(copy(1)));
  EXPECT_EQ(fs::file_size(current()), text.size() + 1);
  EXPECT_EQ(log.size, text.size() + 1);

  // The next line, however short, rotates the oversized file away.
  ASSERT_TRUE(write_log(log, "next").ok());
  EXPECT_EQ(fs::file_size(copy(1)), text.size() + 1);
  EXPECT_EQ(read_file(current()), "next\n");
}

TEST_F(AppLogTest, RotatesOnlyWhenTheLineWouldCrossTheLimit) {
  const std::uint64_t limit = default_log_limit;
  const struct {
    std::uint64_t size;
    std::size_t length;
    bool rotates;
  } cases[] = {
      {limit - 101, 100, false},  // ends exactly at the limit
      {limit - 100, 100, true},  {limit - 1, 0, false}, {limit, 0, true},
      {limit + 5000, 0, true},   {1, limit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << ", length " << c.length);
    fs::remove(copy(1));
    write_file(current(), "before\n");
    Log log = open_log();
    log.size = c.size;
    const std::string text(c.length, 'y');
    ASSERT_TRUE(write_log(log, text).ok());
    EXPECT_EQ(fs::exists(copy(1)), c.rotates);
    if (c.rotates) {
      EXPECT_EQ(read_file(copy(1)), "before\n");
      EXPECT_EQ(read_file(current()), text + "\n");
      EXPECT_EQ(log.size, c.length + 1);
    } else {
      EXPECT_EQ(read_file(current()), "before\n" + text + "\n");
      EXPECT_EQ(log.size, c.size + c.length + 1);
    }
  }
}

TEST_F(AppLogTest, RotationShiftsTheCopiesAndDropsTheFourth) {
  using Files = std::map<std::string, std::string>;
  const struct {
    Files before, after;
  } cases[] = {
      {{{"tessari-app.log", "cur"}}, {{"tessari-app.log", "new\n"}, {"tessari-app.log.1", "cur"}}},
      {{{"tessari-app.log", "cur"},
        {"tessari-app.log.1", "c1"},
        {"tessari-app.log.2", "c2"},
        {"tessari-app.log.3", "c3"},
        {"tessari-app.log.4", "c4"}},
       {{"tessari-app.log", "new\n"},
        {"tessari-app.log.1", "cur"},
        {"tessari-app.log.2", "c1"},
        {"tessari-app.log.3", "c2"}}},
      // A missing copy stops nothing: copy 3 stays until something is moved onto it.
      {{{"tessari-app.log", "cur"}, {"tessari-app.log.1", "c1"}, {"tessari-app.log.3", "c3"}},
       {{"tessari-app.log", "new\n"},
        {"tessari-app.log.1", "cur"},
        {"tessari-app.log.2", "c1"},
        {"tessari-app.log.3", "c3"}}},
      // The current file went away under the open log: it is recreated.
      {{{"tessari-app.log.2", "c2"}}, {{"tessari-app.log", "new\n"}, {"tessari-app.log.3", "c2"}}},
  };
  for (const auto& c : cases) {
    Log log = open_log();
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    for (const auto& [name, content] : c.before) write_file(dir_ / name, content);
    log.size = log.limit;
    ASSERT_TRUE(write_log(log, "new").ok());
    EXPECT_TRUE(log.is_open());
    EXPECT_EQ(log.size, 4u);

    Files after;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      after[entry.path().filename().string()] = read_file(entry.path());
    }
    EXPECT_EQ(after, c.after);
    struct stat info;
    ASSERT_EQ(::stat(current().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST_F(AppLogTest, FailedRotationLeavesTheLogClosedUntilARotationSucceeds) {
  write_file(current(), "cur");
  write_file(copy(2), "c2");
  // A folder where copy 2 has to go: the rename of copy 2 onto it fails.
  fs::create_directory(copy(3));
  write_file(copy(3) / "inside", "x");
  Log log = open_log();
  log.size = log.limit - 10;

  const std::string crossing(20, 'z');
  auto failed = write_log(log, crossing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), os_error_text(EISDIR));
  EXPECT_FALSE(log.is_open());
  EXPECT_EQ(log.size, log.limit - 10);
  EXPECT_EQ(read_file(current()), "cur");

  auto not_open = write_log(log, "short");
  ASSERT_FALSE(not_open.ok());
  EXPECT_EQ(not_open.error(), "the log is not open");
  EXPECT_EQ(log.size, log.limit - 10);

  // A crossing line tries the rotation again from the start.
  fs::remove_all(copy(3));
  ASSERT_TRUE(write_log(log, crossing).ok());
  EXPECT_TRUE(log.is_open());
  EXPECT_EQ(read_file(copy(1)), "cur");
  EXPECT_EQ(read_file(copy(3)), "c2");
  EXPECT_EQ(read_file(current()), crossing + "\n");
  EXPECT_EQ(log.size, 21u);
}

TEST_F(AppLogTest, FailedWriteReturnsTheErrorAndKeepsTheSize) {
  Log log = open_log();
  ::close(log.file);
  log.file = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(log.file, 0);
  auto status = write_log(log, "settings: saved");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), os_error_text(ENOSPC));
  EXPECT_EQ(log.size, 0u);
}

TEST_F(AppLogTest, MovingHandsOverTheFileAndDestructionClosesIt) {
  int fd = -1;
  {
    Log first = open_log();
    fd = first.file;
    Log second = std::move(first);
    EXPECT_FALSE(first.is_open());
    EXPECT_EQ(write_log(first, "lost").error(), "the log is not open");
    ASSERT_TRUE(write_log(second, "kept").ok());
    EXPECT_EQ(second.file, fd);

    Log third;
    third = std::move(second);
    ASSERT_TRUE(write_log(third, "again").ok());
    EXPECT_EQ(third.size, 11u);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(read_file(current()), "kept\nagain\n");
}

}  // namespace
}  // namespace tessari::logs
