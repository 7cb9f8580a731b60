// Start-up's check of the window system: Qt ends a program whose display or platform plugin it
// cannot use with its own message and an abort; this finds those cases first.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tessari::host {

// Refuses a start without a display to show on: no platform named (QT_QPA_PLATFORM or
// -platform) and neither DISPLAY nor WAYLAND_DISPLAY set.
Status check_display(int argc, char** argv, const std::function<const char*(const char*)>& env);

// While it lives, Qt's messages are held; a fatal one (a platform plugin that cannot be loaded or
// cannot reach its display) ends the process through `fail` with the reason, instead of Qt's
// abort. Held messages are written out when it ends. Made around the application object.
class WindowSystemGuard {
 public:
  explicit WindowSystemGuard(std::function<void(std::string_view reason)> fail);
  ~WindowSystemGuard();
  WindowSystemGuard(const WindowSystemGuard&) = delete;
  WindowSystemGuard& operator=(const WindowSystemGuard&) = delete;
};

}  // namespace tessari::host
