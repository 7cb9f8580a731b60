// CommandDispatcher: the one handler of every command call from the pages. The window host
// hands calls over on the GUI thread; answers may come back from any thread, exactly once each.
#pragma once

#include <functional>
#include <string>

namespace tessari {

// Sends the one answer of a call: ok with the success JSON, or not ok with the error JSON.
using Resolve = std::function<void(bool ok, std::string json)>;

class CommandDispatcher {
 public:
  virtual ~CommandDispatcher() = default;
  // `label` is the calling view's label ("main", "update"), `args_json` one JSON object text.
  virtual void dispatch_command(const std::string& label, const std::string& name,
                                const std::string& args_json, Resolve resolve) = 0;
};

}  // namespace tessari
