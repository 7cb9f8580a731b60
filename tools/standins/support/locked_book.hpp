// A stand-in's JSON book kept between runs in the install folder.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace tessari::standin {

// The object in `{stem}.json`, locked through `{stem}.lock` from its reading to the end of the
// run, so runs change it one at a time. `members` names each member with the kind it must have
// (an empty array or object); a member missing or of another kind starts empty.
class LockedBook {
 public:
  LockedBook(const std::filesystem::path& folder, const std::string& stem,
             std::initializer_list<std::pair<const char*, nlohmann::json>> members);
  LockedBook(const LockedBook&) = delete;
  LockedBook& operator=(const LockedBook&) = delete;
  ~LockedBook();

  nlohmann::json& operator[](const char* member) { return state_[member]; }
  // Writes the book back (atomically, owner-only); a failure leaves the old book.
  void save() const;

 private:
  std::filesystem::path path_;
  int lock_ = -1;
  nlohmann::json state_;
};

}  // namespace tessari::standin
