/*
 * Reads a JSON object from a file while holding an exclusive flock on a sibling lock file, and
 * keeps the lock until the object is destroyed. The constructor loads the object and resets
 * members of the wrong kind. Callers then edit it through operator[] and call save before it goes
 * out of scope, so each run's read-change-write is finished before another run can read.
 */
#include "tools/standins/support/locked_book.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/platform/file_write.hpp"

namespace tessari::standin {

LockedBook::LockedBook(const std::filesystem::path& folder, const std::string& stem,
                       std::initializer_list<std::pair<const char*, nlohmann::json>> members)
    : path_(folder / (stem + ".json")),
      lock_(open((folder / (stem + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  // If the lock file cannot be opened, the book is read and used without a lock.
  if (lock_ >= 0) flock(lock_, LOCK_EX);
  if (std::ifstream in(path_); in) {
    std::stringstream text;
    text << in.rdbuf();
    state_ = nlohmann::json::parse(text.str(), nullptr, false);
  }
  if (!state_.is_object()) state_ = nlohmann::json::object();
  for (const auto& [name, empty] : members) {
    // A member of another kind, e.g. "made" found as an object when an array is given, is replaced
    // by the given empty value.
    if (state_[name].type() != empty.type()) state_[name] = empty;
  }
}

LockedBook::~LockedBook() {
  // Closing the descriptor releases the flock for the next run.
  if (lock_ >= 0) close(lock_);
}

void LockedBook::save() const {
  (void)platform::replace_file(path_, state_.dump(), 0600);
}

}  // namespace tessari::standin
