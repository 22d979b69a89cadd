#pragma once

#include <algorithm>
#include <vector>

namespace engine::input {

// Which buttons are held, and which went down or up during the current frame. A button that goes
// down is in both the pressed and the just-pressed sets for that frame.
template <class Button>
class ButtonInput {
public:
    void press(Button button) {
        if (!contains(pressed_, button)) {
            pressed_.push_back(button);
            just_pressed_.push_back(button);
        }
    }
    void release(Button button) {
        if (erase(pressed_, button)) {
            just_released_.push_back(button);
        }
    }
    void release_all() {
        for (auto button : pressed_) {
            just_released_.push_back(button);
        }
        pressed_.clear();
    }

    bool pressed(Button button) const { return contains(pressed_, button); }
    bool just_pressed(Button button) const { return contains(just_pressed_, button); }
    bool just_released(Button button) const { return contains(just_released_, button); }
    bool any_pressed() const { return !pressed_.empty(); }

    const std::vector<Button>& get_pressed() const { return pressed_; }
    const std::vector<Button>& get_just_pressed() const { return just_pressed_; }
    const std::vector<Button>& get_just_released() const { return just_released_; }

    // Forgets this frame's changes; runs before the next frame's input arrives.
    void clear() {
        just_pressed_.clear();
        just_released_.clear();
    }
    // Forgets everything, as when the window loses the keyboard.
    void reset_all() {
        pressed_.clear();
        clear();
    }

private:
    static bool contains(const std::vector<Button>& set, Button button) {
        return std::find(set.begin(), set.end(), button) != set.end();
    }
    static bool erase(std::vector<Button>& set, Button button) {
        auto it = std::find(set.begin(), set.end(), button);
        if (it == set.end()) {
            return false;
        }
        set.erase(it);
        return true;
    }

    std::vector<Button> pressed_;
    std::vector<Button> just_pressed_;
    std::vector<Button> just_released_;
};

} // namespace engine::input
