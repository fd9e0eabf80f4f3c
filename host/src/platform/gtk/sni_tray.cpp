/*
 * Publishes the tray as a StatusNotifierItem object at `/StatusNotifierItem`, with a flat dbusmenu
 * at `/MenuBar`, on a per-process bus name. The tray watches for the StatusNotifierWatcher name.
 * When the watcher appears, the tray hides the fallback GtkStatusIcon and registers its name. When
 * the watcher vanishes, the fallback icon comes back; without any bus connection it is shown at
 * once. Menu clicks arrive either as dbusmenu `Event`/`EventGroup` calls or from the fallback
 * GtkMenu. Both paths carry 1-based ids into `activate_item`, which maps them onto `spec_.items`
 * and calls `on_menu_item`. Left clicks (`Activate` or the icon's "activate") go to
 * `on_primary_activate`.
 */
#include "sni_tray.hpp"

#include "app_icon.hpp"

#include <unistd.h>

#include <cstdio>

namespace sivra::platform::gtk {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// The order of the two interfaces matters: the constructor registers `interfaces[0]` as the item
// and `interfaces[1]` as the menu.
constexpr const char* introspection_xml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
    <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
  </interface>
</node>
)XML";

// Parsed on the first call and then kept in a function-local static for the life of the process,
// so every tray shares the one node info and it is never freed.
GDBusNodeInfo* introspection() {
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    return info;
}


// Menu item ids on the bus: 0 is the root, items are numbered from 1 in display order.
constexpr int root_menu_id = 0;

} // namespace

SniTray::SniTray(GDBusConnection* bus, const TraySpec& spec)
    : bus_(GObjectPtr<GDBusConnection>::ref(bus)), spec_(spec) {
    // `pixmaps_` and `pixmap_sizes_` are parallel: the ARGB32 bytes at index i belong to the
    // square size at the same index, which `icon_pixmaps` relies on.
    for (int size : {22, 32, 64}) {
        pixmaps_.push_back(app_icon_argb32(size));
        pixmap_sizes_.push_back(size);
    }

    if (bus_) {
        // Both tables route method calls and property reads to the static handlers; `this` is
        // passed as user data, so the tray must stay at a fixed address while it is registered
        // (copying is deleted).
        static GDBusInterfaceVTable item_vtable{&SniTray::on_item_method, &SniTray::on_item_property, nullptr, {}};
        static GDBusInterfaceVTable menu_vtable{&SniTray::on_menu_method, &SniTray::on_menu_property, nullptr, {}};
        GError* error = nullptr;
        item_registration_id_ = g_dbus_connection_register_object(
            bus_.get(), item_path, introspection()->interfaces[0], &item_vtable, this, nullptr, &error);
        // The same `error` is reused for the second registration, and GLib requires a GError
        // out-parameter to be null on entry, so it has to be cleared here.
        if (error) {
            std::fprintf(stderr, "tray: %s\n", error->message);
            g_clear_error(&error);
        }
        menu_registration_id_ = g_dbus_connection_register_object(
            bus_.get(), menu_path, introspection()->interfaces[1], &menu_vtable, this, nullptr, &error);
        if (error) {
            std::fprintf(stderr, "tray menu: %s\n", error->message);
            g_clear_error(&error);
        }
        // One name per process, so two running hosts show two icons.
        bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        // No acquired or lost callbacks are passed, so whether the name was actually obtained is
        // never observed here.
        name_owner_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                      nullptr, nullptr, nullptr, nullptr);
        // GLib calls either the appeared or the vanished handler once after the watch starts. With
        // no watcher running, the vanished handler therefore shows the fallback icon.
        watcher_watch_id_ = g_bus_watch_name_on_connection(bus_.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                           &SniTray::on_watcher_appeared, &SniTray::on_watcher_vanished,
                                                           this, nullptr);
    } else {
        // No session bus, so nothing can host the item; only the legacy status icon is available.
        show_fallback_icon(true);
    }
}

SniTray::~SniTray() {
    // Stopping the watch and dropping the name first keeps GLib from calling back into a tray that
    // is being destroyed.
    if (watcher_watch_id_) g_bus_unwatch_name(watcher_watch_id_);
    if (name_owner_id_) g_bus_unown_name(name_owner_id_);
    if (bus_ && item_registration_id_) g_dbus_connection_unregister_object(bus_.get(), item_registration_id_);
    if (bus_ && menu_registration_id_) g_dbus_connection_unregister_object(bus_.get(), menu_registration_id_);
    // `fallback_icon_` is released only after this body runs, so its handlers, which carry `this`,
    // are disconnected here to keep them from firing on a dead tray.
    if (fallback_icon_) g_signal_handlers_disconnect_by_data(fallback_icon_.get(), this);
    if (fallback_menu_) {
        // Destroying the menu detaches it from GTK, and the unref then drops the reference taken
        // by `g_object_ref_sink` in `popup_fallback_menu`.
        gtk_widget_destroy(fallback_menu_);
        g_object_unref(fallback_menu_);
    }
}

void SniTray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    // This handler runs again on every new watcher owner, for example after the panel restarts, so
    // the item re-registers each time.
    tray->show_fallback_icon(false);
    tray->register_with_watcher();
}

void SniTray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<SniTray*>(self)->show_fallback_icon(true);
}

void SniTray::register_with_watcher() {
    // The call is asynchronous and its reply is only checked for logging. If registration fails
    // there is no retry, and the fallback icon stays hidden until the watcher vanishes.
    g_dbus_connection_call(bus_.get(), watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           [](GObject* source, GAsyncResult* result, gpointer) {
                               GError* error = nullptr;
                               GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                               if (reply) g_variant_unref(reply);
                               if (error) {
                                   std::fprintf(stderr, "tray: registration failed: %s\n", error->message);
                                   g_error_free(error);
                               }
                           },
                           nullptr);
}

void SniTray::show_fallback_icon(bool visible) {
    // GtkStatusIcon is deprecated in GTK 3, so the deprecation warnings are silenced around its
    // use.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (visible && !fallback_icon_) {
        GdkPixbuf* icon = render_app_icon(64);
        fallback_icon_.reset(gtk_status_icon_new_from_pixbuf(icon));
        // The status icon holds its own reference to the pixbuf, so the one returned by
        // `render_app_icon` is dropped here.
        g_object_unref(icon);
        gtk_status_icon_set_tooltip_text(fallback_icon_.get(), spec_.tooltip.c_str());
        gtk_status_icon_set_title(fallback_icon_.get(), spec_.tooltip.c_str());
        // "activate" is emitted on a left click; the menu only on the context gesture.
        g_signal_connect_swapped(fallback_icon_.get(), "activate", G_CALLBACK(+[](SniTray* tray) {
                                     if (tray->spec_.on_primary_activate) tray->spec_.on_primary_activate();
                                 }),
                                 this);
        g_signal_connect_swapped(fallback_icon_.get(), "popup-menu",
                                 G_CALLBACK(+[](SniTray* tray) { tray->popup_fallback_menu(); }), this);
    }
    if (fallback_icon_) gtk_status_icon_set_visible(fallback_icon_.get(), visible);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void SniTray::popup_fallback_menu() {
    // The menu is built on the first popup and reused afterwards. `spec_` is only copied in at
    // construction, so the labels never go stale.
    if (!fallback_menu_) {
        fallback_menu_ = gtk_menu_new();
        // Sinking the floating reference makes the tray its owner, because an unattached menu has
        // no parent to hold it.
        g_object_ref_sink(fallback_menu_);
        for (std::size_t i = 0; i < spec_.items.size(); ++i) {
            GtkWidget* item = gtk_menu_item_new_with_label(std::string(spec_.items[i].label).c_str());
            // The stored index is 1-based so it matches the dbusmenu ids, and both menu paths
            // share `activate_item`.
            g_object_set_data(G_OBJECT(item), "sivra-menu-index", GINT_TO_POINTER(static_cast<int>(i) + 1));
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, SniTray* tray) {
                                 tray->activate_item(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(menu_item), "sivra-menu-index")));
                             }),
                             this);
            gtk_menu_shell_append(GTK_MENU_SHELL(fallback_menu_), item);
        }
        gtk_widget_show_all(fallback_menu_);
    }
    gtk_menu_popup_at_pointer(GTK_MENU(fallback_menu_), nullptr);
}

void SniTray::activate_item(int dbusmenu_id) {
    // Id 0 is the root and is never an item. With 3 items, id 2 passes the check and reports
    // `items[1].id`, while ids 0, 4 and negatives are ignored.
    if (dbusmenu_id < 1 || dbusmenu_id > static_cast<int>(spec_.items.size())) return;
    if (spec_.on_menu_item) spec_.on_menu_item(spec_.items[dbusmenu_id - 1].id);
}

GVariant* SniTray::icon_pixmaps() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (std::size_t i = 0; i < pixmaps_.size(); ++i) {
        // `g_variant_new_fixed_array` copies the bytes, so the variant does not depend on
        // `pixmaps_` staying unchanged.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmaps_[i].data(), pixmaps_[i].size(), 1);
        // The icons are square, so the size is used as both width and height: size 22 yields (22,
        // 22, bytes).
        g_variant_builder_add(&builder, "(ii@ay)", pixmap_sizes_[i], pixmap_sizes_[i], bytes);
    }
    return g_variant_builder_end(&builder);
}

void SniTray::on_item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    const std::string name = method;
    // The caller gets its empty reply before any callback runs, so slow application work does not
    // hold up the tray host's call.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
        if (tray->spec_.on_primary_activate) tray->spec_.on_primary_activate();
    } else if (name == "ContextMenu") {
        // Hosts that cannot draw the exported menu ask us to show one ourselves.
        tray->popup_fallback_menu();
    }
    // SecondaryActivate (middle click) and Scroll do nothing.
}

GVariant* SniTray::on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError**, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    const std::string name = property;
    // Each returned variant is freshly created and floating, and GDBus takes ownership of it.
    if (name == "Category") return g_variant_new_string("Communications");
    if (name == "Id") return g_variant_new_string("sivra");
    if (name == "Title") return g_variant_new_string(tray->spec_.tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return tray->icon_pixmaps();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    }
    // The tuple is (icon name, icon pixmaps, title, description); only the title is filled, with
    // the tooltip text.
    if (name == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             tray->spec_.tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(menu_path);
    // The icon is supplied only as pixmaps, so all the name-type icon properties report an empty
    // string.
    return g_variant_new_string("");   // IconName, OverlayIconName, AttentionIconName, AttentionMovieName
}

// Precondition: the id must lie in 0..N, where N is the number of items. There is no bounds check
// here, so callers filter ids first (through `known` or the loop limits).
GVariant* SniTray::menu_item_properties(int dbusmenu_id) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (dbusmenu_id == root_menu_id) {
        g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
        const auto& item = spec_.items[dbusmenu_id - 1];
        g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(std::string(item.label).c_str()));
        g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
}

// The menu is one level deep. With two items it comes out as (0, {children-display: "submenu"},
// [<(1, {...}, [])>, <(2, {...}, [])>]).
GVariant* SniTray::menu_layout() const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (int id = 1; id <= static_cast<int>(spec_.items.size()); ++id) {
        GVariant* child = g_variant_new("(i@a{sv}@av)", id, menu_item_properties(id),
                                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
        g_variant_builder_add(&children, "v", child);
    }
    return g_variant_new("(i@a{sv}@av)", root_menu_id, menu_item_properties(root_menu_id),
                         g_variant_builder_end(&children));
}

void SniTray::on_menu_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    const std::string name = method;
    const int item_count = static_cast<int>(tray->spec_.items.size());
    // Accepts the root id 0 and the item ids 1..N.
    auto known = [item_count](int id) { return id >= 0 && id <= item_count; };

    if (name == "GetLayout") {
        gint32 parent = 0;
        // Only the parent id is read. The recursion depth and the requested property names are
        // ignored, so every property is always sent.
        g_variant_get_child(parameters, 0, "i", &parent);
        // An item id gets its own childless node. The revision is always 1 because the menu never
        // changes after construction.
        if (parent != root_menu_id && known(parent)) {
            GVariant* leaf = g_variant_new("(i@a{sv}@av)", parent, tray->menu_item_properties(parent),
                                           g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, leaf));
            return;
        }
        // Reached only for ids outside 0..N; the root id falls through to the full layout below.
        if (!known(parent)) {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", "unknown id");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, tray->menu_layout()));
    } else if (name == "GetGroupProperties") {
        GVariantIter* ids = nullptr;
        g_variant_get_child(parameters, 0, "ai", &ids);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id = 0;
        // An empty id list means "all", so the root and every item are sent. Unknown ids in a
        // non-empty list are skipped without an error, and repeated ids are answered repeatedly.
        const bool all = g_variant_iter_n_children(ids) == 0;
        if (all) {
            for (int i = 0; i <= item_count; ++i) g_variant_builder_add(&builder, "(i@a{sv})", i, tray->menu_item_properties(i));
        }
        while (g_variant_iter_next(ids, "i", &id)) {
            if (known(id)) g_variant_builder_add(&builder, "(i@a{sv})", id, tray->menu_item_properties(id));
        }
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const gchar* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        // The whole property dictionary is built just to look up one key. The sink-and-unref below
        // frees that floating dictionary, while `value` keeps its own reference.
        GVariant* properties = known(id) ? tray->menu_item_properties(id) : nullptr;
        GVariant* value = properties ? g_variant_lookup_value(properties, property, nullptr) : nullptr;
        if (properties) g_variant_unref(g_variant_ref_sink(properties));
        // An unknown id and a missing key give the same error; for example, asking for "label" on
        // id 0 fails, because the root only carries "children-display".
        if (!value) {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownProperty",
                                                       "unknown property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const gchar* event = nullptr;
        // The data variant and the timestamp are not needed, so null pointers tell GVariant to
        // skip them.
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        const std::string event_id = event;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Only "clicked" triggers anything. Ids 0 and out-of-range ids pass through here but are
        // dropped by `activate_item`.
        if (event_id == "clicked") tray->activate_item(id);
    } else if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        std::vector<int> clicked;
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        const gchar* event = nullptr;
        GVariant* data = nullptr;
        guint32 timestamp = 0;
        // Each `v` extracted this way is a new reference, which is why `data` is unreffed on every
        // pass.
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &timestamp)) {
            if (!known(id)) g_variant_builder_add(&errors, "i", id);
            else if (std::string(event) == "clicked") clicked.push_back(id);
            g_variant_unref(data);
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
        // The clicks run only after the reply is sent, so the caller is not blocked by the
        // application callbacks.
        for (int item : clicked) tray->activate_item(item);
    } else if (name == "AboutToShow") {
        // The menu is static, so no update is ever needed before showing it.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

GVariant* SniTray::on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError**, gpointer) {
    const std::string name = property;
    // Version 3 of the dbusmenu protocol is the one implemented.
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    // Empty, because no themed icons are used.
    return g_variant_new_strv(nullptr, 0);   // IconThemePath
}

} // namespace sivra::platform::gtk
