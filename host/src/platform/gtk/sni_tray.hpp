#pragma once

#include "../shell.hpp"
#include "gobject_ptr.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace sivra::platform::gtk {

// The tray icon as a StatusNotifierItem on the session bus, with its menu exported over
// the dbusmenu interface. It registers with every StatusNotifierWatcher that appears, so
// a left click (Activate) reaches us, unlike the indicator libraries that only ever show
// a menu. Where no watcher exists it falls back to an XEmbed status icon.
class SniTray {
public:
    SniTray(GDBusConnection* bus, const TraySpec& spec);
    SniTray(const SniTray&) = delete;
    SniTray& operator=(const SniTray&) = delete;
    ~SniTray();

    const std::string& bus_name() const { return bus_name_; }

private:
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void on_item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property, GError** error, gpointer self);
    static void on_menu_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property, GError** error, gpointer self);

    void register_with_watcher();
    void show_fallback_icon(bool visible);
    void popup_fallback_menu();
    void activate_item(int dbusmenu_id);
    GVariant* icon_pixmaps() const;
    GVariant* menu_item_properties(int dbusmenu_id) const;
    GVariant* menu_layout() const;

    GObjectPtr<GDBusConnection> bus_;
    TraySpec spec_;
    std::string bus_name_;
    guint name_owner_id_ = 0;
    guint watcher_watch_id_ = 0;
    guint item_registration_id_ = 0;
    guint menu_registration_id_ = 0;
    GObjectPtr<GtkStatusIcon> fallback_icon_;
    GtkWidget* fallback_menu_ = nullptr;   // owned by GTK (sunk reference held by us)
    std::vector<std::vector<std::uint8_t>> pixmaps_;
    std::vector<int> pixmap_sizes_;
};

} // namespace sivra::platform::gtk
