// What another user of a folder may put at the name a writer is about to take (a pipe, a link or
// a hard link to one of the owner's files, a file of its own), a name draw that hands out the
// names a test chose, and a run bounded in time that frees a writer blocked on the pipe.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/file_write.hpp"
#include "support/read_file.hpp"
#include "support/test_time.hpp"

namespace tessari::testing {

enum class Plant { pipe, link, hard_link, file };

inline constexpr Plant every_plant[] = {Plant::pipe, Plant::link, Plant::hard_link, Plant::file};

inline const char* plant_word(Plant plant) {
  switch (plant) {
    case Plant::pipe:
      return "a pipe";
    case Plant::link:
      return "a link to the owner's file";
    case Plant::hard_link:
      return "a hard link to the owner's file";
    case Plant::file:
      return "a file of someone else";
  }
  return "?";
}

// Hands out `names` in order, then fails with EAGAIN.
inline platform::NameDraw draw_names(std::vector<std::string> names) {
  auto next = std::make_shared<std::size_t>(0);
  return [names = std::move(names), next]() -> Result<std::string, int> {
    if (*next >= names.size()) return err(EAGAIN);
    return names[(*next)++];
  };
}

// One thing planted at `at`; the links lead to `owners_file`, which the scene writes.
class PlantedScene {
 public:
  PlantedScene(Plant kind, std::filesystem::path at, std::filesystem::path owners_file)
      : kind_(kind), at_(std::move(at)), owners_file_(std::move(owners_file)) {
    namespace fs = std::filesystem;
    write_file(owners_file_, owners_bytes);
    fs::permissions(owners_file_, fs::perms(0644));
    switch (kind_) {
      case Plant::pipe:
        if (::mkfifo(at_.c_str(), 0666) != 0) std::perror("mkfifo");
        break;
      case Plant::link:
        fs::create_symlink(owners_file_, at_);
        break;
      case Plant::hard_link:
        fs::create_hard_link(owners_file_, at_);
        break;
      case Plant::file:
        write_file(at_, planted_bytes);
        fs::permissions(at_, fs::perms(0666));
        break;
    }
  }

  // What changed in the plant or the owner's file; empty when both are as they were made.
  std::string changed() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string out;
    const auto status = fs::symlink_status(at_, ec);
    switch (kind_) {
      case Plant::pipe:
        if (status.type() != fs::file_type::fifo) out += "the pipe is gone; ";
        break;
      case Plant::link:
        if (status.type() != fs::file_type::symlink || fs::read_symlink(at_, ec) != owners_file_) {
          out += "the link is gone; ";
        }
        break;
      case Plant::hard_link:
      case Plant::file: {
        const std::string want = kind_ == Plant::file ? planted_bytes : owners_bytes;
        if (status.type() != fs::file_type::regular || read_file(at_) != want) {
          out += "the planted file was written or removed; ";
        } else if (kind_ == Plant::file && mode_of(at_) != 0666) {
          out += "the planted file's mode changed; ";
        }
        break;
      }
    }
    if (read_file(owners_file_) != owners_bytes) out += "the owner's file was written; ";
    if (mode_of(owners_file_) != 0644) out += "the owner's file's mode changed; ";
    const std::uintmax_t links = kind_ == Plant::hard_link ? 2 : 1;
    if (fs::hard_link_count(owners_file_, ec) != links) out += "the owner's file lost a link; ";
    return out;
  }

  // Runs `work` on a thread of its own and answers its result, or nothing when it did not end
  // within `limit` (then a pipe at the plant's name is opened for reading so that a writer
  // blocked on it goes on, and the work is waited for).
  template <class F>
  auto bounded(std::chrono::milliseconds limit, F work) const -> std::optional<decltype(work())> {
    auto running = std::async(std::launch::async, std::move(work));
    if (running.wait_for(patient(limit)) == std::future_status::ready) return running.get();
    const int reader = ::open(at_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (running.wait_for(patient(limit)) != std::future_status::ready) {
      std::fprintf(stderr, "the work never ended, even with the pipe opened\n");
      std::abort();
    }
    if (reader >= 0) ::close(reader);
    return std::nullopt;
  }

 private:
  static constexpr const char* owners_bytes = "the owner's bytes";
  static constexpr const char* planted_bytes = "planted";

  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  Plant kind_;
  std::filesystem::path at_;
  std::filesystem::path owners_file_;
};

}  // namespace tessari::testing
