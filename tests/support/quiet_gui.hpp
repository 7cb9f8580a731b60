// A GuiHost for tests that does nothing: a test's own host derives from it and overrides only
// what it watches.
#pragma once

#include <string>

#include "core/state/gui_host.hpp"

namespace tessari::testing {

class QuietGui : public GuiHost {
 public:
  void emit_event(const std::string&, const std::string&) override {}
  void notify(const std::string&, const std::string&) override {}
  void request_keep_awake(bool, KeepAwakeRefusal) override {}
  bool end_event_loop(int) override { return true; }
  void exit_process(int) override {}
  void restart_process() override {}
};

}  // namespace tessari::testing
