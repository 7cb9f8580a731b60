// The portal's color-scheme over GIO's shared session-bus connection.
#include "core/platform/system_theme.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tessari::platform {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";

// True when a session bus can be found without autolaunching one.
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ignored;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ignored);
}

struct CallOutcome {
  std::optional<std::uint32_t> color_scheme;
  bool unknown_method = false;
};

// One settings call; ReadOne answers v(u), the older Read answers v(v(u)).
CallOutcome read_color_scheme(GDBusConnection* bus, const char* method) {
  CallOutcome outcome;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, portal_name, portal_path, settings_interface, method,
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, theme_call_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    outcome.unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_clear_error(&error);
    return outcome;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (value != nullptr) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      outcome.color_scheme = g_variant_get_uint32(value);
    }
    g_variant_unref(value);
  }
  return outcome;
}

}  // namespace

std::optional<std::uint32_t> light_theme_value(std::uint32_t color_scheme) {
  switch (color_scheme) {
    case 0:  // no preference: applications stay light
    case 2:
      return 1;
    case 1:
      return 0;
    default:
      return std::nullopt;
  }
}

std::optional<std::uint32_t> system_theme() {
  if (!session_bus_known()) return std::nullopt;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // The shared connection would otherwise end the whole process when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  CallOutcome outcome = read_color_scheme(bus, "ReadOne");
  if (outcome.unknown_method) outcome = read_color_scheme(bus, "Read");
  g_object_unref(bus);
  if (!outcome.color_scheme) return std::nullopt;
  return light_theme_value(*outcome.color_scheme);
}

}  // namespace tessari::platform
