#include "engine/web/webkit/press.hpp"

#include <algorithm>

namespace engine::web::press {

void Presses::pressed(Clock::time_point now) { press_ = now; }

bool Presses::fresh(Clock::time_point now) const {
    return press_ && now >= *press_ && now - *press_ <= press_life;
}

bool Presses::in_chain(const std::string& uri) const {
    return std::find(chain_.begin(), chain_.end(), uri) != chain_.end();
}

bool Presses::take_choice(const std::string& uri, Clock::time_point now) {
    if (!choice_ || choice_->uri != uri || now < choice_->when || now - choice_->when > press_life) return false;
    choice_.reset();
    return true;
}

void Presses::chose(const std::string& uri, Clock::time_point now) { choice_ = Choice{uri, now}; }

void Presses::navigation(const std::string& uri, bool gesture, Clock::time_point now) {
    if (take_choice(uri, now) || (gesture && fresh(now))) {
        press_.reset();
        chain_.assign(1, uri);
        return;
    }
    // The same address asked for anew, by something else: the press's load of it is over.
    if (in_chain(uri)) chain_.clear();
}

void Presses::redirected(const std::string& uri, bool gesture) {
    if (!gesture || chain_.empty()) return;
    if (chain_.size() >= chain_limit) {
        chain_.clear();
        return;
    }
    chain_.push_back(uri);
}

bool Presses::window(const std::string& uri, bool gesture, Clock::time_point now) {
    if (take_choice(uri, now)) {
        press_.reset();
        return true;
    }
    if (!gesture || !fresh(now)) return false;
    press_.reset();
    return true;
}

bool Presses::take(const std::string& uri) {
    if (!in_chain(uri)) return false;
    chain_.clear();
    return true;
}

void Presses::settled() {
    press_.reset();
    choice_.reset();
    chain_.clear();
}

} // namespace engine::web::press
