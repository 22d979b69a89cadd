#pragma once
// A span of time as whole seconds plus nanoseconds: exact for the fixed step (7,812,500 ns) and
// for any sum of steps, which floating-point seconds are not.

#include <compare>
#include <cstdint>
#include <expected>

#include "engine/error.hpp"

namespace engine {

class Duration {
public:
    static constexpr std::uint32_t nanos_per_sec = 1'000'000'000u;

    constexpr Duration() = default;
    // `nanos` may exceed one second; the excess carries into the seconds.
    constexpr Duration(std::uint64_t secs, std::uint32_t nanos)
        : secs_(secs + nanos / nanos_per_sec), nanos_(nanos % nanos_per_sec) {}

    static constexpr Duration from_secs(std::uint64_t s) { return {s, 0}; }
    static constexpr Duration from_millis(std::uint64_t ms) {
        return {ms / 1000, std::uint32_t(ms % 1000) * 1'000'000u};
    }
    static constexpr Duration from_micros(std::uint64_t us) {
        return {us / 1'000'000, std::uint32_t(us % 1'000'000) * 1000u};
    }
    static constexpr Duration from_nanos(std::uint64_t ns) {
        return {ns / nanos_per_sec, std::uint32_t(ns % nanos_per_sec)};
    }
    static constexpr Duration max() { return {~std::uint64_t(0), nanos_per_sec - 1}; }

    // Rounds to the nearest nanosecond. Fails with "cannot convert float seconds to Duration:
    // value is negative" or "...: value is either too big or NaN" (infinities included).
    static std::expected<Duration, Error> try_from_secs_f64(double secs);
    static std::expected<Duration, Error> try_from_secs_f32(float secs);
    // The same conversion where a bad value is a broken invariant: ends the program with that text.
    static Duration from_secs_f64(double secs);
    static Duration from_secs_f32(float secs);

    constexpr std::uint64_t as_secs() const { return secs_; }
    constexpr std::uint32_t subsec_nanos() const { return nanos_; }
    constexpr unsigned __int128 as_nanos() const {
        return (unsigned __int128)secs_ * nanos_per_sec + nanos_;
    }
    constexpr bool is_zero() const { return secs_ == 0 && nanos_ == 0; }
    double as_secs_f64() const { return double(secs_) + double(nanos_) / 1e9; }
    float as_secs_f32() const { return float(secs_) + float(nanos_) / 1e9f; }

    // Arithmetic past the ends of the range is a broken invariant and ends the program.
    Duration operator+(Duration o) const;
    Duration operator-(Duration o) const;
    Duration operator*(std::uint32_t k) const;
    Duration operator/(std::uint32_t k) const;
    Duration& operator+=(Duration o) { return *this = *this + o; }
    Duration& operator-=(Duration o) { return *this = *this - o; }
    Duration saturating_sub(Duration o) const { return *this > o ? *this - o : Duration{}; }

    friend constexpr bool operator==(Duration, Duration) = default;
    friend constexpr auto operator<=>(Duration, Duration) = default;

    // From a nanosecond count; ends the program when it does not fit.
    static Duration from_nanos_wide(unsigned __int128 ns);

private:
    std::uint64_t secs_ = 0;
    std::uint32_t nanos_ = 0;
};

}  // namespace engine
