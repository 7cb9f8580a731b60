// ChildTable: the child table on this system. Each child leads its own process group inside the
// application's job, runs at nice +10, and its captured output fills its line buffer.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>

#include "core/platform/child_host.hpp"
#include "core/platform/child_line_buffer.hpp"
#include "core/platform/exit_watch.hpp"
#include "core/platform/job.hpp"
#include "core/platform/process.hpp"

namespace tessari::platform {

// One started child.
struct Live {
  std::uint32_t pid = 0;
  Process child;
  std::shared_ptr<ChildLineBuffer> lines;
  std::optional<Exit> exit;
  bool reported = false;
  // Set once the program ended; while it is false the kernel need not be asked. Null: always ask.
  std::shared_ptr<const std::atomic<bool>> ended;
};

class ChildTable final : public ChildHost {
 public:
  // The job the children join; the application's own unless a test gives another. It must
  // outlive the host.
  explicit ChildTable(ProcessJob& job = process_job()) : job_(job) {}

  std::string describe() const override;
  Status spawn(ChildKind kind, const ChildCommand& command) override;
  bool running(ChildKind kind) const override;
  std::optional<Exit> take_exit(ChildKind kind) override;
  Status interrupt(ChildKind kind) override;
  Status terminate(ChildKind kind) override;
  std::vector<std::string> take_lines(ChildKind kind) override;
  Status end_stale(std::uint32_t pid, const std::string& path) override;
  void ring_on_news(std::shared_ptr<Wakeup> news) override;
  bool needs_asking() const override;

 private:
  Live* live(ChildKind kind);

  ProcessJob& job_;
  std::map<ChildKind, Live> children_;
  std::shared_ptr<Wakeup> news_;
  ExitWatch exits_;
};

}  // namespace tessari::platform
