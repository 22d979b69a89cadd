/*
 * Exercises a pointer lock over a 1280 by 720 window: locking settles on one place, that place
 * stands until release, and release gives it back once and forgets it.
 */
#include "engine/window/pointer_hold.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using engine::window::PointerHold;
using engine::window::PointerPlace;

// Valid places run from 0 to 1279 across and 0 to 719 down, so x = 1280 already counts as outside.
// A place outside on either axis is dropped whole, not clamped to the edge: (-1, 300) gives (640,
// 360), not (0, 300).
TEST(PointerHold, TakesThePointerWhereItIsInsideTheWindowElseTheMiddle) {
    const struct {
        const char* name;
        std::optional<PointerPlace> pointer;
        PointerPlace held;
    } cases[] = {
        {"inside", PointerPlace{900, 450}, {900, 450}},
        {"the top left pixel", PointerPlace{0, 0}, {0, 0}},
        {"the bottom right pixel", PointerPlace{1279, 719}, {1279, 719}},
        {"left of the window", PointerPlace{-1, 300}, {640, 360}},
        {"above it", PointerPlace{300, -5}, {640, 360}},
        {"just right of it", PointerPlace{1280, 300}, {640, 360}},
        {"just below it", PointerPlace{300, 720}, {640, 360}},
        {"on another screen", std::nullopt, {640, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointerHold hold;
        EXPECT_EQ(hold.lock(c.pointer, 1280, 720), c.held);
        EXPECT_EQ(hold.held(), c.held);
    }
}

// Releasing without a lock returns nothing, both before the first lock and after a release.
TEST(PointerHold, KeepsItsPlaceWhileLockedAndLeavesThePointerThere) {
    PointerHold hold;
    EXPECT_FALSE(hold.release()) << "no lock, nothing to leave anywhere";
    EXPECT_EQ(hold.lock(PointerPlace{900, 450}, 1280, 720), (PointerPlace{900, 450}));
    // A second lock of the same capture, with the pointer elsewhere by then, moves nothing.
    EXPECT_EQ(hold.lock(PointerPlace{20, 30}, 1280, 720), (PointerPlace{900, 450}));
    EXPECT_EQ(hold.release(), (PointerPlace{900, 450}));
    EXPECT_FALSE(hold.held());
    EXPECT_FALSE(hold.release());
    // The next lock takes the pointer anew.
    EXPECT_EQ(hold.lock(PointerPlace{20, 30}, 1280, 720), (PointerPlace{20, 30}));
}

} // namespace
