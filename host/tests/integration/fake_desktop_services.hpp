#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace sivra::testing {

// The desktop's side of the session bus, played by the test process: a notification
// server (org.freedesktop.Notifications) and a tray host's StatusNotifierWatcher. It
// records what the host sends and lets the test click the host's tray icon and menu.
class FakeDesktopServices {
public:
    FakeDesktopServices();   // owns both names on the session bus; throws when it cannot
    FakeDesktopServices(const FakeDesktopServices&) = delete;
    FakeDesktopServices& operator=(const FakeDesktopServices&) = delete;
    ~FakeDesktopServices();

    struct Notification {
        std::string app_name;
        std::string summary;
        std::string body;
    };
    const std::vector<Notification>& notifications() const { return notifications_; }
    // Bus names of the tray items that registered, in order.
    const std::vector<std::string>& tray_items() const { return tray_items_; }

    // Calls on a registered tray item.
    bool activate(const std::string& item);
    // The labels of the item's menu, in order; empty on failure.
    std::vector<std::string> menu_labels(const std::string& item);
    // Clicks the menu entry with the given dbusmenu id.
    bool click_menu(const std::string& item, int id);

    GDBusConnection* bus() const { return bus_; }

private:
    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar* interface,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                          gpointer self);
    std::optional<std::string> menu_path(const std::string& item);

    GDBusConnection* bus_ = nullptr;
    std::vector<guint> registrations_;
    std::vector<guint> names_;
    std::vector<Notification> notifications_;
    std::vector<std::string> tray_items_;
    guint next_notification_id_ = 1;
};

} // namespace sivra::testing
