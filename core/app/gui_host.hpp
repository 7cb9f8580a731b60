// GuiHost: what the shared state and the background threads ask of the window host. The Qt
// host implements it by posting to the GUI thread; tests use a recording fake.
#pragma once

#include <string>

namespace tessari {

class GuiHost {
 public:
  virtual ~GuiHost() = default;

  // Sends an event with a JSON payload to the pages; a failure is dropped.
  virtual void emit_event(const std::string& name, const std::string& payload_json) = 0;
  // Shows a desktop notification.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Asks for (true) or withdraws (false) the keep-awake state, on the GUI thread. Never waits;
  // a refusal is logged there.
  virtual void request_keep_awake(bool on) = 0;
  // Asks the event loop to end with the exit code.
  virtual void end_event_loop(int exit_code) = 0;
};

}  // namespace tessari
