/*
 * Keeps a bounded history of samples with a running sum and a moving average, and derives two such
 * series, milliseconds and frames per second, from each frame's duration.
 */
#include "engine/diagnostic/frame_time.hpp"

namespace engine::diagnostic {

void Diagnostic::add(double value) {
    history_.push_back(value);
    // Kept in step with the history, so average needs no pass over it.
    sum_ += value;
    while (history_.size() > history_length_) {
        sum_ -= history_.front();
        history_.pop_front();
    }
    // The first value seeds the average: with factor 0.5, 10 then 20 gives 15.
    ema_ = ema_ ? *ema_ + smoothing_factor_ * (value - *ema_) : value;
}

void Diagnostic::clear() {
    history_.clear();
    sum_ = 0;
    ema_.reset();
}

std::optional<double> Diagnostic::value() const {
    if (history_.empty()) {
        return std::nullopt;
    }
    return history_.back();
}

std::optional<double> Diagnostic::smoothed() const { return ema_; }

std::optional<double> Diagnostic::average() const {
    if (history_.empty()) {
        return std::nullopt;
    }
    return sum_ / static_cast<double>(history_.size());
}

void FrameTimeDiagnostics::restart() {
    frame_time_ms_.clear();
    fps_.clear();
}

void FrameTimeDiagnostics::record_frame(double delta_seconds) {
    ++frame_count_;
    // Also keeps the division below away from zero.
    if (delta_seconds <= 0) {
        return;
    }
    frame_time_ms_.add(delta_seconds * 1000.0);
    fps_.add(1.0 / delta_seconds);
}

} // namespace engine::diagnostic
