// A child table for tests: records what the supervisor asks of it; the test decides when a
// child runs, exits or prints lines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/windows_host.hpp"

namespace tessari::testing {

class FakeWindowsHost final : public platform::WindowsHost {
 public:
  struct Child {
    bool running = false;
    std::optional<platform::Exit> exit;  // waiting to be taken
    std::vector<std::string> lines;
    std::vector<platform::ChildCommand> spawns;
    int breaks = 0;
    int kills = 0;
  };

  std::string describe() const override { return "FakeWindowsHost"; }
  Status host_spawn(platform::ChildKind kind, const platform::ChildCommand& command) override {
    Child& c = children[kind];
    if (c.running) return err("already running");
    if (spawn_error) return err(*spawn_error);
    c.running = true;
    c.exit.reset();
    c.spawns.push_back(clone(command));
    return {};
  }
  bool host_running(platform::ChildKind kind) const override {
    const auto it = children.find(kind);
    return it != children.end() && it->second.running;
  }
  std::optional<platform::Exit> host_take_exit(platform::ChildKind kind) override {
    Child& c = children[kind];
    auto e = c.exit;
    c.exit.reset();
    return e;
  }
  Status host_break(platform::ChildKind kind) override {
    ++children[kind].breaks;
    return {};
  }
  Status host_kill(platform::ChildKind kind) override {
    Child& c = children[kind];
    ++c.kills;
    if (c.running) end(kind, 1);
    return {};
  }
  std::vector<std::string> host_take_lines(platform::ChildKind kind) override {
    return std::exchange(children[kind].lines, {});
  }
  Status host_end_stale(std::uint32_t pid, const std::string& path) override {
    ended_stale.push_back({pid, path});
    if (stale_error) return err(*stale_error);
    return {};
  }

  // The test ends a running child with an exit code.
  void end(platform::ChildKind kind, std::int32_t code) {
    Child& c = children[kind];
    c.running = false;
    c.exit = platform::Exit{code};
  }
  // Marks a child running without a spawn.
  void set_running(platform::ChildKind kind) { children[kind].running = true; }

  std::map<platform::ChildKind, Child> children;
  std::optional<std::string> spawn_error;
  std::optional<std::string> stale_error;
  std::vector<std::pair<std::uint32_t, std::string>> ended_stale;

 private:
  static platform::ChildCommand clone(const platform::ChildCommand& c) {
    platform::ChildCommand copy;
    copy.program = c.program;
    copy.args = c.args;
    copy.working_folder = c.working_folder;
    for (const auto& [name, value] : c.env) copy.env.insert(name, value);
    copy.capture_output = c.capture_output;
    return copy;
  }
};

}  // namespace tessari::testing
