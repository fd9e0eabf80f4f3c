/*
 * Saves and restores per-window geometry as a JSON object keyed by window label, and turns a
 * remembered state into the placement used when a window is created. Serializing writes every
 * field. Parsing keeps an entry only when all eight fields are present, correctly typed and in
 * range, so a damaged entry is dropped rather than half-read. Planning starts from the rule
 * defaults and overrides each aspect only when its flag is set.
 */
#include "window_state.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace sivra {
namespace {

// Coordinates and sizes beyond ±2^20 (1048576) are treated as damage, which also keeps accepted
// values well inside int.
constexpr int max_coordinate = 1 << 20;

std::optional<int> read_int(const nlohmann::json& object, const char* name, int low, int high) {
    const auto it = object.find(name);
    // A missing key or a non-integer number, such as 10.0 stored as a float, gives nullopt.
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<std::int64_t>();
    // The range check runs on the 64-bit value before narrowing, so 5000000000 is rejected instead
    // of wrapping into an int.
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<bool> read_bool(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

} // namespace

bool intersects(const Rect& a, const Rect& b) {
    // Half-open overlap test. Rectangles that only touch at an edge, such as x 0..100 and x
    // 100..200, do not intersect.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string serialize_window_states(const WindowStates& states) {
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [label, state] : states) {
        root[label] = {
            {"x", state.x},
            {"y", state.y},
            {"width", state.width},
            {"height", state.height},
            {"maximized", state.maximized},
            {"visible", state.visible},
            {"decorated", state.decorated},
            {"fullscreen", state.fullscreen},
        };
    }
    return root.dump(2) + "\n";
}

WindowStates parse_window_states(std::string_view text) {
    WindowStates states;
    // With exceptions off, malformed text yields a discarded value, which is not an object, so an
    // empty map comes back.
    const auto root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return states;
    for (const auto& [label, value] : root.items()) {
        if (!value.is_object()) continue;
        const auto x = read_int(value, "x", -max_coordinate, max_coordinate);
        const auto y = read_int(value, "y", -max_coordinate, max_coordinate);
        // Width and height must be at least 1, so a zero-sized entry is dropped.
        const auto width = read_int(value, "width", 1, max_coordinate);
        const auto height = read_int(value, "height", 1, max_coordinate);
        const auto maximized = read_bool(value, "maximized");
        const auto visible = read_bool(value, "visible");
        const auto decorated = read_bool(value, "decorated");
        const auto fullscreen = read_bool(value, "fullscreen");
        if (!x || !y || !width || !height || !maximized || !visible || !decorated || !fullscreen) continue;
        states.emplace(label, WindowState{*x, *y, *width, *height, *maximized, *visible, *decorated, *fullscreen});
    }
    return states;
}

WindowPlacement plan_window_placement(const std::optional<WindowState>& saved,
                                      std::span<const Rect> monitors,
                                      const WindowGeometryRules& rules,
                                      std::uint32_t flags) {
    // Defaults are the rule size, no position (centred), not maximized, not fullscreen, and
    // decorated.
    WindowPlacement placement{rules.default_width, rules.default_height, std::nullopt, false, false, true};
    if (!saved) return placement;

    if (has_flag(flags, StateFlag::size)) {
        placement.width = std::max(saved->width, rules.min_width);
        placement.height = std::max(saved->height, rules.min_height);
    }
    if (has_flag(flags, StateFlag::position)) {
        // The test uses the clamped size. A saved 100x100 window at (-150, 0) becomes 420x600,
        // spans x -150..270, and so still overlaps a monitor starting at x 0.
        const Rect saved_rect{saved->x, saved->y, placement.width, placement.height};
        const bool on_a_monitor = std::any_of(monitors.begin(), monitors.end(),
                                              [&](const Rect& m) { return intersects(saved_rect, m); });
        // With an empty monitor list any_of is false, so the saved position is dropped.
        if (on_a_monitor) placement.position = saved_rect;
    }
    if (has_flag(flags, StateFlag::maximized)) placement.maximized = saved->maximized;
    if (has_flag(flags, StateFlag::fullscreen)) placement.fullscreen = saved->fullscreen;
    if (has_flag(flags, StateFlag::decorations)) placement.decorated = saved->decorated;
    // Visibility is remembered but a start always shows the window: quitting from the tray
    // usually happens while the window is hidden, and a start that shows nothing would look
    // like a failure to start.
    return placement;
}

} // namespace sivra
