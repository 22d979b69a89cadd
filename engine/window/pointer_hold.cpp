/*
 * Chooses the held place once per lock and keeps it until release, so a repeated lock ignores its
 * arguments.
 */
#include "engine/window/pointer_hold.hpp"

#include <utility>

namespace engine::window {

PointerPlace PointerHold::lock(std::optional<PointerPlace> pointer, int width, int height) {
    if (held_) return *held_;
    // In a 1280 by 720 window, x = 1280 is already outside.
    const bool inside = pointer && pointer->x >= 0 && pointer->y >= 0 && pointer->x < width && pointer->y < height;
    held_ = inside ? *pointer : PointerPlace{width / 2, height / 2};
    return *held_;
}

std::optional<PointerPlace> PointerHold::release() { return std::exchange(held_, std::nullopt); }

} // namespace engine::window
