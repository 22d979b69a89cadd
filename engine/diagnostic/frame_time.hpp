#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace engine::diagnostic {

// One measured quantity: its recent values and an exponential moving average of them.
class Diagnostic {
public:
    Diagnostic(std::size_t history_length, double smoothing_factor)
        : history_length_(history_length), smoothing_factor_(smoothing_factor) {}

    void add(double value);

    std::optional<double> value() const;
    // Moving average with weight `smoothing_factor` on each new value.
    std::optional<double> smoothed() const;
    // Plain mean of the kept history.
    std::optional<double> average() const;
    const std::deque<double>& history() const { return history_; }
    // Forgets every value: the next one starts the history and the average afresh.
    void clear();

private:
    std::size_t history_length_;
    double smoothing_factor_;
    std::deque<double> history_;
    double sum_ = 0;
    std::optional<double> ema_;
};

// Frame time (milliseconds) and frames per second, fed once per frame with the frame's duration.
class FrameTimeDiagnostics {
public:
    static constexpr std::size_t default_history = 120;
    static constexpr double default_smoothing = 2.0 / 121.0;

    explicit FrameTimeDiagnostics(std::size_t history_length = default_history,
                                  double smoothing_factor = default_smoothing)
        : frame_time_ms_(history_length, smoothing_factor), fps_(history_length, smoothing_factor) {}

    // A frame of zero duration (the first, or a clock that did not move) counts but measures nothing.
    void record_frame(double delta_seconds);

    const Diagnostic& frame_time_ms() const { return frame_time_ms_; }
    const Diagnostic& fps() const { return fps_; }
    // Starts both measurements afresh (the frame count goes on), so that a new part of the
    // program is measured on its own frames only.
    void restart();
    std::uint64_t frame_count() const { return frame_count_; }

private:
    Diagnostic frame_time_ms_;
    Diagnostic fps_;
    std::uint64_t frame_count_ = 0;
};

} // namespace engine::diagnostic
