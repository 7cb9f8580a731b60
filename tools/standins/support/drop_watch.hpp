// The stand-in server's drop-folder watch: with DROP_FOLDER_OWNER in its environment, every file
// that arrives in the drop folder (`Videos/tessari` in USERPROFILE, else in HOME) is taken for
// that owner: a line on standard output and a JSON line in `<folder>/tessari-server.drops.jsonl`.
// The files themselves are left where they are.
#pragma once

#include <filesystem>
#include <string>

namespace tessari::standin {

class DropWatch {
 public:
  // Watches (inotify) when the environment names an owner, and says so on standard output; a
  // folder that cannot be watched is said on standard error and nothing is watched.
  explicit DropWatch(std::filesystem::path record_folder);
  ~DropWatch();
  DropWatch(const DropWatch&) = delete;
  DropWatch& operator=(const DropWatch&) = delete;

  // The descriptor to poll for arrivals; -1 when nothing is watched.
  int fd() const { return fd_; }
  // Takes every arrival the descriptor holds.
  void take();

 private:
  std::filesystem::path record_folder_;
  std::filesystem::path folder_;
  std::string owner_;
  int fd_ = -1;
};

}  // namespace tessari::standin
