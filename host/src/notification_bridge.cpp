/*
 * Connects page notifications to the host. The injected script posts JSON {cmd, args} texts on the
 * "sivra" message handler. parse_bridge_message turns each into one BridgeCommand alternative,
 * clipping notification text. reply_for answers it with a fixed JSON text; the host shows notify
 * commands itself and returns that reply to the page.
 */
#include "notification_bridge.hpp"

#include <nlohmann/json.hpp>

namespace sivra {
namespace {

// The script does nothing when the message handler is absent. invoke JSON-stringifies {cmd, args}
// and parses a string reply as JSON. __sivraHost is frozen, non-writable and non-configurable.
// Each new Notification sends notify, with title and body overwriting the copied options; options
// that cannot be serialized fall back to {body}. permission starts as 'default' and is updated by
// is_permission_granted. requestPermission maps 'prompt' answers to 'default'.
constexpr std::string_view bridge_script = R"JS((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.sivra;
  if (!channel) return;
  const invoke = (cmd, args) =>
    Promise.resolve(channel.postMessage(JSON.stringify({ cmd, args: args === undefined ? {} : args })))
      .then((reply) => (typeof reply === 'string' ? JSON.parse(reply) : reply));
  Object.defineProperty(window, '__sivraHost', {
    value: Object.freeze({ invoke }), enumerable: false, configurable: false, writable: false,
  });

  let permission = 'default';
  const ignore = () => {};
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) throw new TypeError('Notification requires a title');
      const opts = options !== null && typeof options === 'object' ? options : {};
      const text = String(title);
      const body = opts.body === undefined ? '' : String(opts.body);
      Object.defineProperties(this, {
        title: { value: text, enumerable: true },
        body: { value: body, enumerable: true },
        tag: { value: opts.tag === undefined ? '' : String(opts.tag), enumerable: true },
        icon: { value: opts.icon === undefined ? '' : String(opts.icon), enumerable: true },
        data: { value: opts.data === undefined ? null : opts.data, enumerable: true },
      });
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
      let sendable = {};
      try { sendable = JSON.parse(JSON.stringify(opts)) || {}; } catch (_) { sendable = { body }; }
      invoke('notify', Object.assign(sendable, { title: text, body })).catch(ignore);
    }
    close() {}
    static get permission() { return permission; }
    static set permission(_) { throw new TypeError('Notification.permission is read-only'); }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      return invoke('request_permission').then((answer) => {
        permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : String(answer);
        if (typeof callback === 'function') callback(answer);
        return answer;
      });
    }
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
  invoke('is_permission_granted').then((granted) => {
    if (granted === true) permission = 'granted';
    else if (granted === false) permission = 'denied';
  }, ignore);
})();
)JS";

// With max_bytes 4 and "abcé", 'é' takes bytes 3 and 4; byte 4 is a continuation byte, so the cut
// moves to 3 and gives "abc".
std::string truncate_utf8(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    // Never cut inside a multi-byte character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

// Numbers and booleans become their JSON text, e.g. 42 gives "42" and true gives "true". Null,
// arrays, objects and missing fields give an empty string.
std::string string_field(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number() || it->is_boolean()) return it->dump();
    return {};
}

} // namespace

std::string_view notification_bridge_script() { return bridge_script; }

std::optional<BridgeCommand> parse_bridge_message(std::string_view json_text) {
    // With exceptions off, a parse failure yields a discarded value, which is not an object, so
    // bad JSON ends in std::nullopt.
    const auto message = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) return std::nullopt;
    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
    const auto name = cmd->get<std::string>();
    const auto args_it = message.find("args");
    // Missing or non-object args become an empty object, so notify without args gives an empty
    // title and body.
    const nlohmann::json args = args_it != message.end() && args_it->is_object() ? *args_it : nlohmann::json::object();

    if (name == "notify") {
        return NotifyCommand{truncate_utf8(string_field(args, "title"), max_notification_title_bytes),
                             truncate_utf8(string_field(args, "body"), max_notification_body_bytes)};
    }
    if (name == "request_permission") return RequestPermissionCommand{};
    if (name == "is_permission_granted") return IsPermissionGrantedCommand{};
    // The full name is kept here; reply_for clips it to 64 bytes in the error text.
    return UnknownCommand{name};
}

BridgeReply reply_for(const BridgeCommand& command) {
    struct Visitor {
        // Each reply is already a JSON text: null, the string "granted", or true.
        BridgeReply operator()(const NotifyCommand&) const { return {true, "null"}; }
        BridgeReply operator()(const RequestPermissionCommand&) const { return {true, "\"granted\""}; }
        BridgeReply operator()(const IsPermissionGrantedCommand&) const { return {true, "true"}; }
        BridgeReply operator()(const UnknownCommand& unknown) const {
            return {false, "unknown command: " + unknown.name.substr(0, 64)};
        }
    };
    return std::visit(Visitor{}, command);
}

} // namespace sivra
