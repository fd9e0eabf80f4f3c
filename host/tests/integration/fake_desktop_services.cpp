/*
 * Stands in for the desktop's notification server and tray watcher on the session bus, so
 * integration tests can see what the host sends. The constructor registers both objects from one
 * introspection document, then takes the two well-known names. Incoming calls land in on_method
 * and the property getter, which record notifications and tray items in members. The other methods
 * act toward a registered tray item as the desktop would: activate it, read its menu labels and
 * send a click. The destructor releases the names before unregistering the objects.
 */
#include "fake_desktop_services.hpp"

#include "host_process.hpp"

#include <stdexcept>

namespace sivra::testing {
namespace {

// Declares only the methods and properties the fake answers. Interface 0 is notifications and
// interface 1 is the watcher, the order the constructor's registrations rely on.
constexpr const char* introspection_xml = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>
)XML";

// A synchronous call with a 10 second timeout. Any error is discarded and shows only as a null
// reply, and a null reply_type skips checking the reply's type.
GVariant* call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, parameters,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (error) g_error_free(error);
    return reply;
}

} // namespace

FakeDesktopServices::FakeDesktopServices() {
    GError* error = nullptr;
    // Without a session bus nothing can be faked, so construction fails with the bus error text.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        const std::string message = error ? error->message : "no session bus";
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    // The node info and vtable are function statics, built on the first construction and reused by
    // every later instance.
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    // The property getter answers for the watcher: true for the host flag, 0 for the version, and
    // the recorded tray items for any other property.
    static const GDBusInterfaceVTable vtable{
        &FakeDesktopServices::on_method,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer self) -> GVariant* {
            auto* services = static_cast<FakeDesktopServices*>(self);
            const std::string name = property;
            if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
            if (name == "ProtocolVersion") return g_variant_new_int32(0);
            std::vector<const char*> items;
            for (const auto& item : services->tray_items_) items.push_back(item.c_str());
            // g_variant_new_strv copies the strings, so the temporary pointer vector may go out of
            // scope afterwards.
            return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
        },
        nullptr,
        {}};
    // Both objects share the vtable and take this instance as user data. The ids are kept so the
    // destructor can unregister them.
    registrations_.push_back(g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                                               info->interfaces[0], &vtable, this, nullptr, nullptr));
    registrations_.push_back(g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info->interfaces[1],
                                                               &vtable, this, nullptr, nullptr));

    // Another test process may still be letting go of the names; wait for them briefly.
    for (const char* name : {"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"}) {
        guint result = 0;
        // Up to 100 tries, 100 ms apart (about 10 seconds), until RequestName replies 1. Any other
        // reply sleeps and retries.
        for (int attempt = 0; attempt < 100 && result != 1; ++attempt) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", name, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                -1, nullptr, &error);
            // A failed call, unlike a refused name, ends construction at once.
            if (!reply) {
                const std::string message = error ? error->message : "RequestName failed";
                g_clear_error(&error);
                throw std::runtime_error(message);
            }
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
            if (result != 1) g_usleep(100000);
        }
        if (result != 1) throw std::runtime_error(std::string("cannot own ") + name);
    }
}

// The names are released first so a following test process can take them. Release failures are
// ignored.
FakeDesktopServices::~FakeDesktopServices() {
    for (const char* name : {"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"}) {
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    for (guint id : registrations_) g_dbus_connection_unregister_object(bus_, id);
    g_object_unref(bus_);
}

// Dispatches by method name, and every branch, including unknown methods, sends a reply.
void FakeDesktopServices::on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                    gpointer self) {
    auto* services = static_cast<FakeDesktopServices*>(self);
    const std::string name = method;
    if (name == "Notify") {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint replaces = 0;
        // The &s format borrows each string from parameters rather than allocating a copy.
        g_variant_get_child(parameters, 0, "&s", &app);
        g_variant_get_child(parameters, 1, "u", &replaces);
        g_variant_get_child(parameters, 2, "&s", &icon);
        g_variant_get_child(parameters, 3, "&s", &summary);
        g_variant_get_child(parameters, 4, "&s", &body);
        services->notifications_.push_back({app, summary, body});
        // Each Notify answers with the current id and then advances it, so ids follow call order.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", services->next_notification_id_++));
    } else if (name == "GetCapabilities") {
        const char* caps[] = {"body"};
        // Advertises support for the body text only.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else if (name == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // An item may register by bus name or by object path (then the sender is the name).
        services->tray_items_.push_back(service[0] == '/' ? sender : service);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// Sends Activate with click point (10, 10) to the item's fixed object path. True only means the
// call got a reply.
bool FakeDesktopServices::activate(const std::string& item) {
    GVariant* reply = call(bus_, item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                           g_variant_new("(ii)", 10, 10), nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

// Reads the item's Menu property through the standard Properties interface. The variant holds an
// object path, which g_variant_get_string accepts.
std::optional<std::string> FakeDesktopServices::menu_path(const std::string& item) {
    GVariant* reply = call(bus_, item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string path = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return path;
}

// Requests the whole layout from root id 0 with unlimited depth (-1) and all properties (an empty
// name list). It then collects the label of each top-level child and skips children that have
// none.
std::vector<std::string> FakeDesktopServices::menu_labels(const std::string& item) {
    std::vector<std::string> labels;
    const auto path = menu_path(item);
    if (!path) return labels;
    const char* all_properties[] = {nullptr};
    GVariant* reply = call(bus_, item, *path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, all_properties), "(u(ia{sv}av))");
    if (!reply) return labels;
    // The reply is (revision, layout), the layout is (id, properties, children), and each child is
    // wrapped in a variant.
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* properties = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label)) labels.emplace_back(label);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return labels;
}

// Sends the dbusmenu "clicked" event for the given item id with an int 0 payload and timestamp 0.
// True only means the call got a reply.
bool FakeDesktopServices::click_menu(const std::string& item, int id) {
    const auto path = menu_path(item);
    if (!path) return false;
    GVariant* reply = call(bus_, item, *path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

} // namespace sivra::testing
