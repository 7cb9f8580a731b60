// A tray host for the benchmarks on a private session bus: it owns
// org.kde.StatusNotifierWatcher, says a host is there (so the program's tray icon goes onto the
// bus with its menu), and prints "ready", then the bus name of each item that registers, one a
// line. The bench clicks the item's menu over com.canonical.dbusmenu with gdbus.
// Build: cc tray_watcher.c $(pkg-config --cflags --libs gio-2.0)
#include <gio/gio.h>
#include <stdio.h>

static const char introspection[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

static GPtrArray* items;

static void on_call(GDBusConnection* bus, const gchar* sender, const gchar* path,
                    const gchar* interface, const gchar* method, GVariant* args,
                    GDBusMethodInvocation* call, gpointer unused) {
  (void)unused;
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* item = NULL;
    g_variant_get(args, "(&s)", &item);
    // An item names its bus name, or only its object path on the caller's connection.
    gchar* name = item[0] == '/' ? g_strdup(sender) : g_strdup(item);
    g_ptr_array_add(items, name);
    printf("%s\n", name);
    fflush(stdout);
    g_dbus_connection_emit_signal(bus, NULL, path, interface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", name), NULL);
  }
  g_dbus_method_invocation_return_value(call, NULL);
}

static GVariant* on_get(GDBusConnection* bus, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* property, GError** error,
                        gpointer unused) {
  (void)bus, (void)sender, (void)path, (void)interface, (void)error, (void)unused;
  if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
    return g_variant_new_strv((const gchar* const*)items->pdata, items->len);
  }
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
    return g_variant_new_boolean(TRUE);
  }
  return g_variant_new_int32(0);
}

static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};

static void on_bus(GDBusConnection* bus, const gchar* name, gpointer unused) {
  (void)name, (void)unused;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, NULL);
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                    NULL, NULL, NULL);
  g_dbus_node_info_unref(node);
}

static void on_name(GDBusConnection* bus, const gchar* name, gpointer unused) {
  (void)bus, (void)name, (void)unused;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* bus, const gchar* name, gpointer unused) {
  (void)bus, (void)unused;
  fprintf(stderr, "tray_watcher: could not own %s\n", name);
  exit(1);
}

int main(void) {
  items = g_ptr_array_new_null_terminated(4, g_free, TRUE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_lost, NULL, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
