// A stand-in for the desktop portal's Settings interface on a private
// session bus: answers the colour-scheme preference and announces a change
// whenever a line ("dark", "light" or "none") arrives on standard input.
// Prints "ready" once it owns the portal's name.
#include <gio/gio.h>
#include <gio/gunixinputstream.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

guint32 g_scheme = 2;  // light
GDBusConnection* g_bus = nullptr;

void OnCall(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
  char const* name_space = nullptr;
  char const* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  if (std::strcmp(name_space, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(g_scheme);
  // Read answers the value wrapped once more than ReadOne, as the real
  // portal's first version did.
  if (std::strcmp(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

GVariant* OnGetProperty(GDBusConnection*, char const*, char const*, char const*, char const*, GError**, gpointer) {
  return g_variant_new_uint32(2);
}

void OnLine(GObject* source, GAsyncResult* result, gpointer loop) {
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
  if (!line) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return;
  }
  g_scheme = std::strcmp(line, "dark") == 0 ? 1 : std::strcmp(line, "light") == 0 ? 2 : 0;
  g_free(line);
  g_dbus_connection_emit_signal(g_bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(g_scheme)),
                                nullptr);
  g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
  std::printf("changed %u\n", g_scheme);
  std::fflush(stdout);
  g_data_input_stream_read_line_async(G_DATA_INPUT_STREAM(source), G_PRIORITY_DEFAULT, nullptr, OnLine, loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_scheme = std::strcmp(argv[1], "dark") == 0 ? 1 : std::strcmp(argv[1], "light") == 0 ? 2 : 0;
  GError* error = nullptr;
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!g_bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static GDBusInterfaceVTable const vtable = {OnCall, OnGetProperty, nullptr, {}};
  g_dbus_connection_register_object(g_bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, nullptr,
                                    nullptr, &error);
  GVariant* reply = g_dbus_connection_call_sync(
      g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "cannot own the portal's name: %s\n", error->message);
    return 1;
  }
  g_variant_unref(reply);
  std::printf("ready\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GInputStream* in = g_unix_input_stream_new(0, FALSE);
  GDataInputStream* lines = g_data_input_stream_new(in);
  g_data_input_stream_read_line_async(lines, G_PRIORITY_DEFAULT, nullptr, OnLine, loop);
  g_main_loop_run(loop);
  return 0;
}
