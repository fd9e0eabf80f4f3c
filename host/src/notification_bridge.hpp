#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sivra {

// Name of the page-to-host message channel the bridge script posts to.
inline constexpr std::string_view bridge_channel_name = "sivra";

// The script injected into the page before any of its own scripts run. It defines the
// host's bridge object (`window.__sivraHost`, with `invoke(command, args)`) and
// replaces the page's Notification facility with one backed by the host.
std::string_view notification_bridge_script();

// Host commands the page may send.
struct NotifyCommand {
    std::string title;
    std::string body;
};
struct RequestPermissionCommand {};
struct IsPermissionGrantedCommand {};
struct UnknownCommand {
    std::string name;
};
using BridgeCommand = std::variant<NotifyCommand, RequestPermissionCommand, IsPermissionGrantedCommand, UnknownCommand>;

// Parses one message as posted by the bridge script: a JSON text
// {"cmd": NAME, "args": {...}}. std::nullopt when the message is malformed.
std::optional<BridgeCommand> parse_bridge_message(std::string_view json_text);

// The JSON text sent back to the page for a command (the desktop needs no consent for
// notifications): `notify` → null, `request_permission` → "granted",
// `is_permission_granted` → true. Unknown commands get an error reply.
struct BridgeReply {
    bool ok = true;
    std::string json;    // the value on success, the error message otherwise
};
BridgeReply reply_for(const BridgeCommand& command);

// Notification text limits, so that a page cannot hand the notification service
// arbitrarily large strings.
inline constexpr std::size_t max_notification_title_bytes = 1024;
inline constexpr std::size_t max_notification_body_bytes = 8192;

} // namespace sivra
