#include "engine/web/webkit/press.hpp"

#include <algorithm>

namespace engine::web::press {

void Presses::pressed(Clock::time_point now) {
    // Measured between the player's presses, not by when the browser asks about what they did.
    if (!last_press_ || now < *last_press_ || now - *last_press_ > repeat_life) {
        burst_presses_ = 0;
        burst_navigations_ = 0;
        burst_uri_.reset();
    }
    ++burst_presses_;
    last_press_ = now;
    press_ = now;
}

void Presses::let_go(Clock::time_point now) { press_ = now; }

bool Presses::fresh(Clock::time_point now) const {
    return press_ && now >= *press_ && now - *press_ <= press_life;
}

const Presses::Link* Presses::in_chain(const std::string& uri) const {
    const auto found = std::find_if(chain_.begin(), chain_.end(), [&](const Link& link) { return link.uri == uri; });
    return found != chain_.end() ? &*found : nullptr;
}

bool Presses::take_choice(const std::string& uri, Clock::time_point now) {
    if (!choice_ || choice_->uri != uri || now < choice_->when || now - choice_->when > press_life) return false;
    choice_.reset();
    return true;
}

void Presses::chose(const std::string& uri, Clock::time_point now) { choice_ = Choice{uri, now}; }

bool Presses::repeats(const std::string& uri, Clock::time_point when) const {
    return left_ && left_->uri == uri && when >= left_->when && when - left_->when <= repeat_life;
}

Verdict Presses::leave(const std::string& uri, bool whole, Clock::time_point when) {
    if (!whole) return Verdict::NotWhole;
    if (repeats(uri, when)) {
        // Clicks that keep coming (a key held on a link) are still the one intent.
        left_->when = when;
        return Verdict::Repeated;
    }
    left_ = Choice{uri, when};
    return Verdict::HandOver;
}

void Presses::begin(const std::string& uri, bool whole, Clock::time_point when) {
    press_.reset();
    chain_.assign(1, Link{uri, whole});
    chain_began_ = when;
    chain_repeats_ = false;
    given_up_at_.reset();
}

void Presses::navigation(const std::string& uri, bool gesture, bool whole, Clock::time_point now) {
    if (take_choice(uri, now)) {
        begin(uri, whole, now);
        return;
    }
    if (gesture && fresh(now)) {
        begin(uri, whole, *press_);
        if (!burst_uri_) burst_uri_ = uri;
        if (*burst_uri_ == uri) ++burst_navigations_;
        return;
    }
    if (!gesture) {
        // The same address asked for anew, by something else: the press's load of it is over.
        if (in_chain(uri) != nullptr) chain_.clear();
        return;
    }
    const bool of_burst = burst_uri_ == uri && burst_navigations_ < burst_presses_;
    if (of_burst) {
        ++burst_navigations_;
        if (!chain_.empty() && chain_.front().uri == uri) {
            // A later click of the burst on a busy page, whose press the first one spent: the
            // chain's own load asked for again, still the one chain.
            chain_.assign(1, Link{uri, whole});
            return;
        }
    }
    if (of_burst || repeats(uri, now)) {
        // A click of a burst on one link whose navigation is asked about once the burst's chain
        // was over: the same intent, neither handed over again nor told as a page nobody asked for.
        chain_.assign(1, Link{uri, whole});
        chain_began_ = now;
        chain_repeats_ = true;
        given_up_at_.reset();
        return;
    }
    // Marked without a press of its own (the program's script): what it leads to is its own, and
    // the chain, a frame's or one the page cancelled, is over.
    chain_.clear();
}

void Presses::redirected(const std::string& uri, bool gesture, bool whole) {
    if (chain_.empty()) return;
    // Unmarked, it is the redirect of a load no press started.
    if (!gesture) {
        chain_.clear();
        return;
    }
    if (chain_.size() >= chain_limit) {
        given_up_at_ = uri;
        given_up_repeats_ = chain_repeats_;
        chain_.clear();
        return;
    }
    chain_.push_back(Link{uri, whole});
}

Verdict Presses::window(const std::string& uri, bool gesture, bool whole, Clock::time_point now) {
    const std::optional<Clock::time_point> pressed_at = press_;
    if (take_choice(uri, now)) {
        press_.reset();
        return leave(uri, whole, now);
    }
    if (!gesture || !fresh(now)) return Verdict::NotPressed;
    press_.reset();
    return leave(uri, whole, *pressed_at);
}

Verdict Presses::take(const std::string& uri) {
    const Link* link = in_chain(uri);
    if (link == nullptr) {
        if (given_up_at_ != uri) return Verdict::NotPressed;
        given_up_at_.reset();
        return given_up_repeats_ ? Verdict::Repeated : Verdict::GivenUp;
    }
    const bool whole = link->whole;
    chain_.clear();
    // Begun by no press of its own: whatever it leads to, it never leaves.
    if (chain_repeats_) return Verdict::Repeated;
    return leave(uri, whole, chain_began_);
}

void Presses::settled() {
    press_.reset();
    choice_.reset();
    chain_.clear();
    given_up_at_.reset();
    burst_presses_ = 0;
    burst_navigations_ = 0;
    burst_uri_.reset();
}

} // namespace engine::web::press
