#include "engine/web/webkit/press.hpp"

#include <algorithm>

namespace engine::web::press {

void Presses::pressed(Clock::time_point now) { press_ = now; }

bool Presses::fresh(Clock::time_point now) const {
    return press_ && now >= *press_ && now - *press_ <= press_life;
}

bool Presses::chain_live(Clock::time_point now) const {
    return !chain_.empty() && now >= chain_began_ && now - chain_began_ <= chain_life;
}

const Presses::Link* Presses::in_chain(const std::string& uri, Clock::time_point now) const {
    if (!chain_live(now)) return nullptr;
    const auto found = std::find_if(chain_.begin(), chain_.end(), [&](const Link& link) { return link.uri == uri; });
    return found != chain_.end() ? &*found : nullptr;
}

bool Presses::take_choice(const std::string& uri, Clock::time_point now) {
    if (!choice_ || choice_->uri != uri || now < choice_->when || now - choice_->when > press_life) return false;
    choice_.reset();
    return true;
}

void Presses::chose(const std::string& uri, Clock::time_point now) { choice_ = Choice{uri, now}; }

bool Presses::repeats(const std::string& uri, Clock::time_point now) const {
    return left_ && left_->uri == uri && now >= left_->when && now - left_->when <= repeat_life;
}

Verdict Presses::leave(const std::string& uri, bool whole, Clock::time_point now) {
    if (!whole) return Verdict::NotWhole;
    if (repeats(uri, now)) {
        // Clicks that keep coming (a key held on a link) are still the one intent.
        left_->when = now;
        return Verdict::Repeated;
    }
    left_ = Choice{uri, now};
    return Verdict::HandOver;
}

void Presses::navigation(const std::string& uri, bool gesture, bool whole, Clock::time_point now) {
    const std::optional<Clock::time_point> began = press_;
    if (take_choice(uri, now)) {
        chain_began_ = now;
    } else if (gesture && fresh(now)) {
        chain_began_ = *began;
    } else if (gesture && repeats(uri, now)) {
        // A click of a burst on one link whose press the click before spent, its navigation asked
        // about late: the same intent, neither handed over again nor told as a page nobody asked for.
        left_->when = now;
        chain_began_ = now;
        chain_.assign(1, Link{uri, whole});
        chain_repeats_ = true;
        return;
    } else {
        // The same address asked for anew, by something else: the press's load of it is over.
        if (in_chain(uri, now) != nullptr) chain_.clear();
        return;
    }
    press_.reset();
    chain_.assign(1, Link{uri, whole});
    chain_repeats_ = false;
}

void Presses::redirected(const std::string& uri, bool gesture, bool whole, Clock::time_point now) {
    if (chain_.empty()) return;
    // Unmarked, it is the redirect of a load no press started; over its time, the press's is over.
    if (!gesture || chain_.size() >= chain_limit || !chain_live(now)) {
        chain_.clear();
        return;
    }
    chain_.push_back(Link{uri, whole});
}

Verdict Presses::window(const std::string& uri, bool gesture, bool whole, Clock::time_point now) {
    if (!take_choice(uri, now) && (!gesture || !fresh(now))) return Verdict::NotPressed;
    press_.reset();
    return leave(uri, whole, now);
}

Verdict Presses::take(const std::string& uri, Clock::time_point now) {
    const Link* link = in_chain(uri, now);
    if (link == nullptr) {
        // A chain past its time is over for whatever comes next.
        if (!chain_live(now)) chain_.clear();
        return Verdict::NotPressed;
    }
    const bool whole = link->whole;
    chain_.clear();
    // Begun by no press of its own: whatever it leads to, it never leaves.
    if (chain_repeats_) return Verdict::Repeated;
    return leave(uri, whole, now);
}

void Presses::settled() {
    press_.reset();
    choice_.reset();
    chain_.clear();
}

} // namespace engine::web::press
