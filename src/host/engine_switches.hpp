// The web engine's switches: the owner's (QTWEBENGINE_CHROMIUM_FLAGS) with the program's own,
// handed to the engine in the application object's arguments, never through the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessari::host {

// `flags` as the engine splits QTWEBENGINE_CHROMIUM_FLAGS: at spaces, where a double quote opens
// or closes a stretch whose spaces are kept, and is itself dropped.
std::vector<std::string> split_switches(std::string_view flags);

// `switches` with `feature` added to their disabled features: to the list of the last
// --disable-features switch (the one the engine reads), else as a switch.
std::vector<std::string> with_disabled_feature(std::vector<std::string> switches,
                                               std::string_view feature);

// `switches` with the Blink setting `name` at `value`: in the list of the last --blink-settings
// switch (replacing the setting when it is there), else as a switch.
std::vector<std::string> with_blink_setting(std::vector<std::string> switches,
                                            std::string_view name, std::string_view value);

// The application object's argument list, followed by the engine's switches after
// "--webEngineArgs", where the engine reads them when QTWEBENGINE_CHROMIUM_FLAGS is not set.
class EngineArguments {
 public:
  // Takes the owner's switches out of the environment, and turns off the engine's compression of
  // page strings it has not read for a while (a page that asks for its state every few seconds
  // has them compressed and read back each time). It writes the environment: make it while the
  // process has one thread, after platform::keep_start_environment. `argv` stays the caller's.
  EngineArguments(int argc, char** argv);
  EngineArguments(const EngineArguments&) = delete;
  EngineArguments& operator=(const EngineArguments&) = delete;

  // For the application object, which keeps both (and may take arguments of its own out).
  int& argc() { return argc_; }
  char** argv() { return pointers_.data(); }

  // Puts the switches after what the application object left of the arguments, with the pages
  // preferring the dark or light scheme when `dark` is given. GUI thread, before the engine
  // starts: it reads them once, and a later call changes nothing it shows.
  void hand_to_engine(std::optional<bool> dark);

  // The switches, the owner's and the program's own, without the scheme.
  const std::vector<std::string>& switches() const { return switches_; }

 private:
  std::vector<std::string> switches_;
  std::vector<std::string> handed_;
  // Fixed in size (the application object holds its address): the arguments, the separator,
  // room for the most switches a hand gives, and the closing null.
  std::vector<char*> pointers_;
  int argc_ = 0;
  int left_ = -1;  // what the application object left, seen at the first hand
};

}  // namespace tessari::host
