// The theme read against the test's private session bus: without a portal, and with a small
// portal of our own that owns the portal's name, answers the settings calls and sends the
// SettingChanged signal.
#include "core/platform/system_theme.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

namespace tessari::platform {
namespace {

constexpr const char* settings_xml_both = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
  </interface>
</node>)";

// An older portal: only Read, whose answer is wrapped in one more variant.
constexpr const char* settings_xml_old = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
  </interface>
</node>)";

class FakePortal {
 public:
  enum class Mode { Current, Old, NotFound, Silent };

  FakePortal(Mode mode, std::uint32_t color_scheme) : mode_(mode), scheme_(color_scheme) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    ready_ = started.get();
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;
  ~FakePortal() {
    g_main_loop_quit(loop_);
    thread_.join();
    for (GDBusMethodInvocation* held : held_) {
      g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "end");
    }
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool ready() const { return ready_; }
  int calls() const { return calls_; }

  // Changes the color scheme and sends SettingChanged as the portal does.
  bool send_change(std::uint32_t color_scheme) const {
    scheme_ = color_scheme;
    return g_dbus_connection_emit_signal(
        connection_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                      g_variant_new_uint32(color_scheme)),
        nullptr);
  }

 private:
  void run(std::promise<bool>& ready) {
    g_main_context_push_thread_default(context_);
    ready.set_value(start());
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  }

  bool start() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return false;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (connection_ == nullptr) return false;
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        mode_ == Mode::Old ? settings_xml_old : settings_xml_both, nullptr);
    static const GDBusInterfaceVTable vtable{&FakePortal::on_call, nullptr, nullptr, {}};
    const guint id =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    if (id == 0) return false;
    // Allow replacement and replace, so that one test's portal never blocks the next one's.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 3u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;  // primary owner
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self_pointer) {
    auto* self = static_cast<FakePortal*>(self_pointer);
    ++self->calls_;
    const gchar* group = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &group, &key);
    if (self->mode_ == Mode::Silent) {
      self->held_.push_back(invocation);  // answered only when the portal goes away
      return;
    }
    if (self->mode_ == Mode::NotFound || g_strcmp0(group, "org.freedesktop.appearance") != 0 ||
        g_strcmp0(key, "color-scheme") != 0) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return;
    }
    GVariant* value = g_variant_new_uint32(self->scheme_);
    if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  Mode mode_;
  mutable std::atomic<std::uint32_t> scheme_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  bool ready_ = false;
  std::atomic<int> calls_ = 0;
  std::vector<GDBusMethodInvocation*> held_;
};

class PortalTheme : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus != nullptr && *bus != '\0') << "runs inside a private session bus";
  }
};

TEST_F(PortalTheme, UnreadableWithoutAPortal) {
  const PortalSystemTheme theme;
  EXPECT_EQ(theme.theme_read(), std::nullopt);
  EXPECT_FALSE(theme.theme_is_dark());
}

TEST_F(PortalTheme, ReadsTheColorSchemeOfAPortal) {
  struct Case {
    std::uint32_t scheme;
    std::optional<std::uint32_t> light;
    bool dark;
  } cases[] = {{1, 0, true}, {2, 1, false}, {0, 1, false}, {9, std::nullopt, false}};
  for (const auto& c : cases) {
    const FakePortal portal(FakePortal::Mode::Current, c.scheme);
    ASSERT_TRUE(portal.ready());
    const PortalSystemTheme theme;
    EXPECT_EQ(theme.theme_read(), c.light) << c.scheme;
    EXPECT_EQ(theme.theme_is_dark(), c.dark) << c.scheme;
  }
}

TEST_F(PortalTheme, FollowsTheChangeSignalWithoutAskingAgain) {
  const FakePortal portal(FakePortal::Mode::Current, 2);
  ASSERT_TRUE(portal.ready());
  const PortalSystemTheme theme;
  EXPECT_EQ(theme.theme_read(), 1u);
  const int reads = portal.calls();

  // Each change differs from the one before, so that waiting for it shows it was handled.
  const struct Step {
    std::uint32_t scheme;
    std::optional<std::uint32_t> light;
  } steps[] = {{1, 0}, {0, 1}, {9, std::nullopt}, {1, 0}, {2, 1}};
  for (const auto& step : steps) {
    ASSERT_TRUE(portal.send_change(step.scheme));
    EXPECT_TRUE(testing::eventually([&] { return theme.theme_read() == step.light; }))
        << step.scheme;
  }
  for (int i = 0; i < 100; ++i) (void)theme.theme_is_dark();
  EXPECT_EQ(portal.calls(), reads);  // reading the theme never asks the portal
}

TEST_F(PortalTheme, ReadsAPortalThatComesLaterAndForgetsOneThatGoes) {
  const PortalSystemTheme theme;
  EXPECT_EQ(theme.theme_read(), std::nullopt);
  {
    const FakePortal portal(FakePortal::Mode::Current, 1);
    ASSERT_TRUE(portal.ready());
    EXPECT_TRUE(testing::eventually([&] { return theme.theme_read() == 0u; }));
  }
  EXPECT_TRUE(testing::eventually([&] { return theme.theme_read() == std::nullopt; }));
}

TEST_F(PortalTheme, FallsBackToTheOlderReadCall) {
  const FakePortal portal(FakePortal::Mode::Old, 1);
  ASSERT_TRUE(portal.ready());
  EXPECT_EQ(system_theme(), 0u);
  EXPECT_EQ(portal.calls(), 1);  // the ReadOne attempt never reached it
}

TEST_F(PortalTheme, NoneWhenThePortalHasNoSuchSetting) {
  const FakePortal portal(FakePortal::Mode::NotFound, 1);
  ASSERT_TRUE(portal.ready());
  EXPECT_EQ(system_theme(), std::nullopt);
}

TEST_F(PortalTheme, GivesUpOnAPortalThatDoesNotAnswer) {
  const FakePortal portal(FakePortal::Mode::Silent, 1);
  ASSERT_TRUE(portal.ready());
  EXPECT_EQ(system_theme(), std::nullopt);
  EXPECT_EQ(portal.calls(), 1);
}

}  // namespace
}  // namespace tessari::platform
