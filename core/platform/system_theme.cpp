// The portal's color-scheme over GIO's shared session-bus connection: one read, or a watch of
// the portal's name and its SettingChanged signal on a thread of its own.
#include "core/platform/system_theme.hpp"

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/platform/thread_name.hpp"

namespace tessari::platform {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

// True when a session bus can be found without autolaunching one.
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ignored;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ignored);
}

// The number inside a (possibly nested) variant; takes `value`, which may be null.
std::optional<std::uint32_t> color_scheme_of(GVariant* value) {
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (value == nullptr) return std::nullopt;
  std::optional<std::uint32_t> scheme;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
  g_variant_unref(value);
  return scheme;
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
      g_variant_new("(ss)", appearance, color_scheme_key), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, theme_call_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    outcome.unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_clear_error(&error);
    return outcome;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  outcome.color_scheme = color_scheme_of(value);
  return outcome;
}

// The light-theme number of the portal on `bus`, with the older call when ReadOne is unknown.
std::optional<std::uint32_t> read_theme(GDBusConnection* bus) {
  CallOutcome outcome = read_color_scheme(bus, "ReadOne");
  if (outcome.unknown_method) outcome = read_color_scheme(bus, "Read");
  if (!outcome.color_scheme) return std::nullopt;
  return light_theme_value(*outcome.color_scheme);
}

// GIO's shared session-bus connection (a reference of the caller's); null when there is no
// session bus to be found without autolaunching one, or it cannot be reached.
GDBusConnection* session_bus() {
  if (!session_bus_known()) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  // The shared connection would otherwise end the whole process when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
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
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return std::nullopt;
  const auto theme = read_theme(bus);
  g_object_unref(bus);
  return theme;
}

struct PortalSystemTheme::Watch {
  // The light-theme number last learned; -1 for none.
  std::atomic<std::int64_t> value{-1};
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::promise<void> first_answer;
  std::shared_future<void> first = first_answer.get_future().share();
  bool answered = false;  // on the thread
  std::atomic<bool> settled{false};
  std::mutex news_mutex;
  std::shared_ptr<Wakeup> news;  // rung when the value changes
  std::thread thread;

  Watch() = default;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void store(std::optional<std::uint32_t> theme) {
    const std::int64_t next = theme ? std::int64_t{*theme} : -1;
    if (value.exchange(next) == next) return;
    std::shared_ptr<Wakeup> bell;
    {
      std::lock_guard lock(news_mutex);
      bell = news;
    }
    if (bell) bell->ring();
  }

  // Readers wait for the first answer (a portal read or its absence).
  void settle() {
    if (answered) return;
    answered = true;
    settled.store(true, std::memory_order_release);
    first_answer.set_value();
  }

  void wait_first() const {
    if (!settled.load(std::memory_order_acquire)) first.wait();
  }

  static void on_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
    auto* watch = static_cast<Watch*>(self);
    watch->store(read_theme(bus));
    watch->settle();
  }

  static void on_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* watch = static_cast<Watch*>(self);
    watch->store(std::nullopt);
    watch->settle();
  }

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* group = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
    if (g_strcmp0(group, appearance) != 0 || g_strcmp0(key, color_scheme_key) != 0) {
      g_variant_unref(value);
      return;
    }
    const auto scheme = color_scheme_of(value);
    static_cast<Watch*>(self)->store(scheme ? light_theme_value(*scheme) : std::nullopt);
  }

  // The thread: subscribes, follows the portal's name, and sleeps in the loop until told to end.
  // Takes `bus`.
  void run(GDBusConnection* bus) {
    g_main_context_push_thread_default(context);
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, portal_name, settings_interface, "SettingChanged", portal_path, appearance,
        G_DBUS_SIGNAL_FLAGS_NONE, &Watch::on_setting_changed, this, nullptr);
    const guint name_watch =
        g_bus_watch_name_on_connection(bus, portal_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &Watch::on_appeared, &Watch::on_vanished, this, nullptr);
    g_main_loop_run(loop);
    g_bus_unwatch_name(name_watch);
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_object_unref(bus);
    settle();
    g_main_context_pop_thread_default(context);
  }
};

PortalSystemTheme::PortalSystemTheme() {
  // The shared connection is made here, before the thread starts: GLib registers its types on
  // first use, and a thread registering the bus's types while another (the keyring's first
  // call) initialises a class that needs them can deadlock both.
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return;  // no bus: the theme stays unread
  auto watch = std::make_unique<Watch>();
  try {
    watch->thread = std::thread([w = watch.get(), bus] {
      name_this_thread("theme watch");
      w->run(bus);
    });
  } catch (const std::system_error&) {
    g_object_unref(bus);
    return;  // without its thread the theme stays unread
  }
  watch_ = std::move(watch);
}

PortalSystemTheme::~PortalSystemTheme() {
  if (!watch_) return;
  g_main_context_invoke(
      watch_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      watch_->loop);
  watch_->thread.join();
}

void PortalSystemTheme::ring_on_change(std::shared_ptr<Wakeup> news) {
  if (!watch_) return;
  std::lock_guard lock(watch_->news_mutex);
  watch_->news = std::move(news);
}

std::optional<std::uint32_t> PortalSystemTheme::theme_read() const {
  if (!watch_) return std::nullopt;
  watch_->wait_first();
  const std::int64_t value = watch_->value;
  if (value < 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace tessari::platform
