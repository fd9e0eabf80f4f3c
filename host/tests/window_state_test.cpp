/*
 * Tests for reading and writing the saved window state file, and for plan_window_placement. That
 * function turns a saved state and a monitor list into a size, an optional position and the window
 * modes.
 */
#include "window_state.hpp"

#include <gtest/gtest.h>

namespace sivra {
namespace {

// One 1920×1080 monitor at the origin, shared by the placement tests.
const Rect monitor{0, 0, 1920, 1080};

TEST(WindowStateFile, RoundTripsEveryAspect) {
    WindowStates states;
    // The fields are x, y, width, height, maximized, visible, decorated, fullscreen, as the JSON
    // in the next test confirms. The negative x checks that signs survive the round trip.
    states["main"] = WindowState{-40, 25, 1000, 700, true, false, false, true};
    states["other"] = WindowState{0, 0, 500, 600, false, true, true, false};
    const auto parsed = parse_window_states(serialize_window_states(states));
    EXPECT_EQ(parsed, states);
}

TEST(WindowStateFile, DamagedTextMeansNoRememberedState) {
    // Empty text, a truncated object, an array, null, a non-object entry and invalid UTF-8 bytes
    // each yield an empty map.
    for (const char* text : {"", "{", "[]", "null", "{\"main\": 5}", "\xff\xfe"}) {
        EXPECT_TRUE(parse_window_states(text).empty()) << text;
    }
    // One bad entry does not spoil the good one.
    const auto states = parse_window_states(R"({
        "main": {"x": 1, "y": 2, "width": 800, "height": 600, "maximized": false, "visible": true,
                 "decorated": true, "fullscreen": false},
        "broken": {"x": 1, "y": 2, "width": "wide", "height": 600, "maximized": false, "visible": true,
                   "decorated": true, "fullscreen": false},
        "zero": {"x": 1, "y": 2, "width": 0, "height": 600, "maximized": false, "visible": true,
                 "decorated": true, "fullscreen": false},
        "huge": {"x": 1e12, "y": 2, "width": 10, "height": 600, "maximized": false, "visible": true,
                 "decorated": true, "fullscreen": false},
        "missing": {"x": 1, "y": 2, "width": 800, "height": 600}
    })");
    // Only "main" survives. The others have a string width, a zero width, an x far outside the int
    // range, or no flags at all.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at("main"), (WindowState{1, 2, 800, 600, false, true, true, false}));
}

TEST(WindowPlacementPlan, FirstStartIsCentredAtTheDefaultSize) {
    // With nothing saved, the plan is 1200×800 with no position, neither maximized nor fullscreen,
    // and decorated.
    const auto placement = plan_window_placement(std::nullopt, std::span(&monitor, 1));
    EXPECT_EQ(placement.width, 1200);
    EXPECT_EQ(placement.height, 800);
    EXPECT_FALSE(placement.position);
    EXPECT_FALSE(placement.maximized);
    EXPECT_FALSE(placement.fullscreen);
    EXPECT_TRUE(placement.decorated);
}

TEST(WindowPlacementPlan, RestoresRememberedStateWithinTheRules) {
    // The first two cases still overlap the 1920×1080 monitor and keep their position. The "gone"
    // and "above" cases lie wholly outside it (x from 3000, or y from -900 to -200) and lose it.
    // Size is kept except below the 420×600 the last case expects.
    const struct {
        const char* name;
        WindowState saved;
        bool keeps_position;
        int width;
        int height;
    } cases[] = {
        {"on screen", {100, 80, 900, 700, false, true, true, false}, true, 900, 700},
        {"partly off screen", {1800, 1000, 900, 700, false, true, true, false}, true, 900, 700},
        {"on a monitor that is gone", {3000, 100, 900, 700, false, true, true, false}, false, 900, 700},
        {"above the screen", {0, -900, 900, 700, false, true, true, false}, false, 900, 700},
        {"smaller than allowed", {10, 10, 200, 300, false, true, true, false}, true, 420, 600},
    };
    for (const auto& c : cases) {
        const auto placement = plan_window_placement(c.saved, std::span(&monitor, 1));
        EXPECT_EQ(placement.position.has_value(), c.keeps_position) << c.name;
        if (placement.position) {
            EXPECT_EQ(placement.position->x, c.saved.x) << c.name;
            EXPECT_EQ(placement.position->y, c.saved.y) << c.name;
        }
        EXPECT_EQ(placement.width, c.width) << c.name;
        EXPECT_EQ(placement.height, c.height) << c.name;
    }
}

TEST(WindowPlacementPlan, RestoresModesAndAlwaysShows) {
    // Saved as maximized, fullscreen, hidden and undecorated. The plan restores the modes even
    // though visible is false.
    const WindowState saved{10, 10, 900, 700, true, false, false, true};
    const auto placement = plan_window_placement(saved, std::span(&monitor, 1));
    EXPECT_TRUE(placement.maximized);
    EXPECT_TRUE(placement.fullscreen);
    EXPECT_FALSE(placement.decorated);

    // The last argument masks which aspects are restored. With only StateFlag::size, the saved
    // width is used, but position and modes fall back to the first-start defaults.
    const auto size_only = plan_window_placement(saved, std::span(&monitor, 1), {},
                                                 static_cast<std::uint32_t>(StateFlag::size));
    EXPECT_FALSE(size_only.position);
    EXPECT_FALSE(size_only.maximized);
    EXPECT_TRUE(size_only.decorated);
    EXPECT_EQ(size_only.width, 900);
}

} // namespace
} // namespace sivra
