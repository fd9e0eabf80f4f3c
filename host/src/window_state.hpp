#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sivra {

// Which aspects of a window are remembered between runs.
enum class StateFlag : std::uint32_t {
    size = 1u << 0,
    position = 1u << 1,
    maximized = 1u << 2,
    visible = 1u << 3,
    decorations = 1u << 4,
    fullscreen = 1u << 5,
};
inline constexpr std::uint32_t all_state_flags = 0x3f;

inline constexpr bool has_flag(std::uint32_t flags, StateFlag flag) {
    return (flags & static_cast<std::uint32_t>(flag)) != 0;
}

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

bool intersects(const Rect& a, const Rect& b);

// The remembered state of one window. Position and size are those of the window in its
// normal (not maximized, not fullscreen) placement, so un-maximizing returns there.
struct WindowState {
    int x = 0;           // outer position in screen coordinates
    int y = 0;
    int width = 0;       // inner (content) size in logical pixels
    int height = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

// Window states by window label, as kept in ".window-state.json".
using WindowStates = std::map<std::string, WindowState, std::less<>>;

inline constexpr std::string_view window_state_file_name = ".window-state.json";

std::string serialize_window_states(const WindowStates& states);

// Reads the file's text; unreadable text or entries with missing or out-of-range fields are
// dropped, so a damaged file means a first start rather than a failure.
WindowStates parse_window_states(std::string_view text);

// Where and how a window is shown when it is created.
struct WindowPlacement {
    int width = 0;
    int height = 0;
    std::optional<Rect> position;   // top-left from `x`/`y`; nullopt means centred
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;
};

struct WindowGeometryRules {
    int default_width = 1200;
    int default_height = 800;
    int min_width = 420;
    int min_height = 600;
};

// Combines the defaults with a remembered state: the size is kept at least the minimum,
// the position only when a monitor still intersects the saved rectangle.
WindowPlacement plan_window_placement(const std::optional<WindowState>& saved,
                                      std::span<const Rect> monitors,
                                      const WindowGeometryRules& rules = {},
                                      std::uint32_t flags = all_state_flags);

} // namespace sivra
