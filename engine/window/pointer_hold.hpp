#pragma once

#include <optional>

namespace engine::window {

// A place in the window, in its own coordinates.
struct PointerPlace {
    int x = 0;
    int y = 0;
    bool operator==(const PointerPlace&) const = default;
};

// Where a cursor lock keeps the pointer. The lock takes it where it is when that is inside the
// window, and in the window's middle when it is elsewhere (beside the window, on another screen);
// it stays there while the lock lasts, and letting go leaves it there, so that the locked motion
// (aiming, in a game) never puts it on whatever the next screen shows where that motion ended.
class PointerHold {
public:
    // `pointer`: where the pointer is now, relative to the window; nothing when it is on another
    // screen. Gives the place held. A lock that is held already keeps its place.
    PointerPlace lock(std::optional<PointerPlace> pointer, int width, int height);
    // Ends the lock; gives the place where the pointer is left, nothing when there was no lock.
    std::optional<PointerPlace> release();
    const std::optional<PointerPlace>& held() const { return held_; }

private:
    std::optional<PointerPlace> held_;
};

} // namespace engine::window
