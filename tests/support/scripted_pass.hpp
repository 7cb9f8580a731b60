// A migrate pass without a program: a Run whose output lines, exit and late error lines the test
// scripts, and a Spawner that hands out such runs and records what it was asked to start.
#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/spawner.hpp"

namespace tessari::testing {

// What a test can still push into a run after it was handed out.
struct PassScript {
  std::deque<std::string> out;
  std::deque<std::string> err;
  // Error lines that reach the queue only once the end was seen, as a reader thread may deliver
  // them after the parent's last look.
  std::vector<std::string> err_at_end;
  std::optional<std::int32_t> code;  // set: the program ended
  bool dropped = false;              // the handle was dropped (the program ended by us)
  int end_looks = 0;                 // run_try_wait calls that saw the end
};

class ScriptedRun final : public platform::Run {
 public:
  explicit ScriptedRun(std::shared_ptr<PassScript> script) : script_(std::move(script)) {}
  ~ScriptedRun() override { script_->dropped = true; }

  std::string describe() const override { return "ScriptedRun"; }
  std::vector<std::string> run_take_stdout() override { return take(script_->out); }
  std::vector<std::string> run_take_stderr() override { return take(script_->err); }
  std::optional<std::int32_t> run_try_wait() override {
    if (!script_->code) return std::nullopt;
    if (++script_->end_looks == 1) {
      for (auto& line : script_->err_at_end) script_->err.push_back(std::move(line));
      script_->err_at_end.clear();
    }
    return script_->code;
  }

 private:
  static std::vector<std::string> take(std::deque<std::string>& queue) {
    std::vector<std::string> lines(std::make_move_iterator(queue.begin()),
                                   std::make_move_iterator(queue.end()));
    queue.clear();
    return lines;
  }
  std::shared_ptr<PassScript> script_;
};

class ScriptedSpawner final : public platform::Spawner {
 public:
  struct Start {
    std::vector<std::string> args;
    std::vector<std::string> env_names;
  };

  // The script of the next run; a run started without one gets an empty script.
  std::shared_ptr<PassScript> next() {
    scripts_.push_back(std::make_shared<PassScript>());
    return scripts_.back();
  }

  Result<std::unique_ptr<platform::Run>> spawn_hidden(const std::filesystem::path&,
                                                      const std::vector<std::string>& args,
                                                      const platform::EnvMap& env) override {
    if (refuse) return err(*refuse);
    starts.push_back({args, env.names()});
    if (scripts_.empty()) next();
    auto script = scripts_.front();
    scripts_.pop_front();
    last = script;
    return std::unique_ptr<platform::Run>(std::make_unique<ScriptedRun>(script));
  }

  std::vector<Start> starts;
  std::optional<std::string> refuse;
  std::shared_ptr<PassScript> last;

 private:
  std::deque<std::shared_ptr<PassScript>> scripts_;
};

}  // namespace tessari::testing
