/*
 * Builds durations from float seconds and wide nanosecond counts, and does their arithmetic. The
 * operators go through as_nanos() and come back through from_nanos_wide(), which splits the count
 * into seconds and nanoseconds and rejects seconds beyond 64 bits. The try_ conversions return an
 * Error, while the from_ functions and the operators end the program through fail().
 */
#include "engine/time/duration.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace engine {
namespace {

using u128 = unsigned __int128;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

constexpr const char* negative_text = "cannot convert float seconds to Duration: value is negative";
constexpr const char* too_big_text = "cannot convert float seconds to Duration: value is either too big or NaN";

// Shifts right with rounding to nearest, ties to even.
u128 shift_round(u128 value, int shift) {
    if (shift >= 128) return 0;
    u128 q = value >> shift;
    u128 rem = value - (q << shift);
    // `shift` must be at least 1 here. Ties go to the even result: 5 shifted by 1 stays 2, 7
    // shifted by 1 becomes 4.
    u128 half = u128(1) << (shift - 1);
    if (rem > half || (rem == half && (q & 1))) ++q;
    return q;
}

}  // namespace

std::expected<Duration, Error> Duration::try_from_secs_f64(double secs) {
    // NaN goes first because it slips through the comparisons below; minus infinity counts as
    // negative.
    if (std::isnan(secs)) return std::unexpected(Error{too_big_text});
    if (secs < 0) return std::unexpected(Error{negative_text});
    if (std::isinf(secs)) return std::unexpected(Error{too_big_text});
    if (secs == 0) return Duration{};
    // secs = mantissa * 2^exp exactly, so the nanosecond count is computed without rounding
    // error before the single rounding to the nearest nanosecond.
    int exp = 0;
    double m = std::frexp(secs, &exp);
    // For 1.5, m = 0.75 and exp = 1, so e = -52 and the shift below yields 1'500'000'000 ns.
    auto mantissa = std::uint64_t(std::ldexp(m, 53));
    int e = exp - 53;
    u128 nanos;
    if (e >= 0) {
        // A 53-bit mantissa shifted by at most 63 fits in 128 bits, so the next test sees the true
        // value.
        if (e >= 64) return std::unexpected(Error{too_big_text});
        u128 whole = u128(mantissa) << e;
        if (whole >> 64) return std::unexpected(Error{too_big_text});
        nanos = whole * nanos_per_sec;
    } else {
        nanos = shift_round(u128(mantissa) * nanos_per_sec, -e);
    }
    u128 whole_secs = nanos / nanos_per_sec;
    if (whole_secs >> 64) return std::unexpected(Error{too_big_text});
    return Duration{std::uint64_t(whole_secs), std::uint32_t(nanos % nanos_per_sec)};
}

std::expected<Duration, Error> Duration::try_from_secs_f32(float secs) {
    return try_from_secs_f64(double(secs));
}

Duration Duration::from_secs_f64(double secs) {
    auto d = try_from_secs_f64(secs);
    if (!d) fail(d.error().message);
    return *d;
}

Duration Duration::from_secs_f32(float secs) { return from_secs_f64(double(secs)); }

Duration Duration::from_nanos_wide(unsigned __int128 ns) {
    u128 s = ns / nanos_per_sec;
    if (s >> 64) fail("overflow when converting nanoseconds to Duration");
    return Duration{std::uint64_t(s), std::uint32_t(ns % nanos_per_sec)};
}

Duration Duration::operator+(Duration o) const {
    return from_nanos_wide(as_nanos() + o.as_nanos());
}

Duration Duration::operator-(Duration o) const {
    // Must come before the subtraction, which cannot express a negative result.
    if (o > *this) fail("overflow when subtracting durations");
    return from_nanos_wide(as_nanos() - o.as_nanos());
}

Duration Duration::operator*(std::uint32_t k) const {
    u128 n = as_nanos();
    // Dividing the limit by k finds the overflow before the product can wrap.
    if (k != 0 && n > (~u128(0)) / k) fail("overflow when multiplying duration by scalar");
    return from_nanos_wide(n * k);
}

Duration Duration::operator/(std::uint32_t k) const {
    if (k == 0) fail("divide by zero error when dividing duration by scalar");
    // Drops the fraction: 10 ns / 3 is 3 ns.
    return from_nanos_wide(as_nanos() / k);
}

}  // namespace engine
