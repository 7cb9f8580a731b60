// SystemTheme: whether the desktop uses a dark theme, read from the desktop portal's
// org.freedesktop.appearance color-scheme over D-Bus; none when no portal answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/wakeup.hpp"

namespace tessari::platform {

// How long one portal call may take before the theme counts as unreadable.
inline constexpr int theme_call_timeout_ms = 250;

// The portal's color-scheme (0 no preference, 1 prefer dark, 2 prefer light) as the
// "system uses a light theme" number: 0 for dark, 1 for light or no preference; none for
// a value the portal does not define.
std::optional<std::uint32_t> light_theme_value(std::uint32_t color_scheme);

// Reads the portal on the session bus: the light-theme number, or none when there is no
// session bus, no portal, or no such setting. It never starts a portal and never waits
// longer than theme_call_timeout_ms per call.
std::optional<std::uint32_t> system_theme();

class SystemTheme {
 public:
  virtual ~SystemTheme() = default;

  // Diagnostic text form.
  virtual std::string describe() const { return "SystemTheme"; }
  // The light-theme number, or none when it cannot be read.
  virtual std::optional<std::uint32_t> theme_read() const = 0;
  // True when the number was read and is 0.
  bool theme_is_dark() const {
    const auto value = theme_read();
    return value.has_value() && *value == 0;
  }
  // From now on a change of the answer rings `news`.
  virtual void ring_on_change(std::shared_ptr<Wakeup> /*news*/) {}
};

// Follows the portal: reads it once when made and again whenever a portal takes its name on the
// session bus, then keeps to its SettingChanged signal, on a thread of its own that sleeps until
// the bus has news. Making it costs its maker only the connection to the session bus (shared
// with the keyring); theme_read answers what it last learned without a bus call, the first one
// waiting for the first answer. A change rings the bell it was given. Without a session bus it
// reads none and starts nothing.
class PortalSystemTheme final : public SystemTheme {
 public:
  PortalSystemTheme();
  ~PortalSystemTheme() override;
  PortalSystemTheme(const PortalSystemTheme&) = delete;
  PortalSystemTheme& operator=(const PortalSystemTheme&) = delete;

  std::optional<std::uint32_t> theme_read() const override;
  void ring_on_change(std::shared_ptr<Wakeup> news) override;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

// A theme with a fixed answer, for tests.
class FixedSystemTheme final : public SystemTheme {
 public:
  explicit FixedSystemTheme(std::optional<std::uint32_t> value) : value_(value) {}
  std::optional<std::uint32_t> theme_read() const override { return value_; }

 private:
  std::optional<std::uint32_t> value_;
};

}  // namespace tessari::platform
