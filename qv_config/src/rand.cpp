/*
 * Turns raw 64-bit output into floats and uses it to sample values held either as a uniform range
 * or as a weighted list. sample() picks the branch from the alternative held and takes a single
 * draw from the caller's WyRand, so sharing one rng makes results depend on call order. An empty
 * weighted list has no value to give: can_sample() reports this beforehand, and sample() answers
 * NaN.
 */
#include "qv_config/rand.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace qv_config::rand {

// The low 32 bits of the draw lose 9 more, and the 23 left fill the mantissa of a float in [1, 2);
// subtracting 1 gives [0, 1). For example, 0x80000000 becomes 0x3FC00000, which is 1.5, so the
// result is 0.5.
float WyRand::next_f32() {
  const auto bits = static_cast<std::uint32_t>(next_u64());
  return std::bit_cast<float>((bits >> 9) | 0x3F800000u) - 1.0f;
}

double WyRand::next_f64() {
  return std::bit_cast<double>((next_u64() >> 12) | 0x3FF0000000000000ULL) - 1.0;
}

namespace {

template <class T>
T weighted_draw(const WeightedRandom<T>& w, WyRand& rng) {
  double total = 0.0;
  for (const auto& entry : w.entries) total += entry.second;
  // The draw comes before the empty check, so even an empty list advances the rng by one step.
  double r = rng.next_f64() * total;
  if (w.entries.empty()) return std::numeric_limits<T>::quiet_NaN();
  for (const auto& [value, weight] : w.entries) {
    // With weights 1 and 3 and a draw of 0.5, r starts at 2, drops to 1, then to -2, so the second
    // value is returned.
    r -= weight;
    if (r <= 0.0) return value;
  }
  // Rounding in the subtractions can leave r just above zero after the last entry, which then
  // wins.
  return w.entries.back().first;
}

// Orders reals as IEEE 754 totalOrder does: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  // Negative floats get their lower 31 bits flipped so that larger magnitudes sort lower: -0
  // becomes -1, just under the 0 of +0.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

template <class F>
F32Generator map_values(const F32Generator& g, F f) {
  if (const auto* u = std::get_if<UniformRandom<float>>(&g)) {
    // Mapping only the two ends is enough for a shift; for max() it clamps the ends and spreads
    // the samples evenly between them.
    return UniformRandom<float>{f(u->min), f(u->max)};
  }
  auto w = std::get<WeightedRandom<float>>(g);
  for (auto& entry : w.entries) entry.first = f(entry.first);
  return w;
}

}  // namespace

float F32Generator::sample(WyRand& rng) const {
  if (const auto* u = std::get_if<UniformRandom<float>>(this)) {
    const float t = rng.next_f32();
    return u->min + (u->max - u->min) * t;
  }
  return weighted_draw(std::get<WeightedRandom<float>>(*this), rng);
}

bool F32Generator::can_sample() const {
  const auto* w = std::get_if<WeightedRandom<float>>(this);
  return !w || !w->entries.empty();
}

F32Generator F32Generator::add(float x) const {
  return map_values(*this, [x](float v) { return v + x; });
}

F32Generator F32Generator::max(float x) const {
  // fmax ignores a NaN operand, so a NaN value becomes x.
  return map_values(*this, [x](float v) { return std::fmax(v, x); });
}

float F32Generator::max_value() const {
  if (const auto* u = std::get_if<UniformRandom<float>>(this)) return u->max;
  const auto& entries = std::get<WeightedRandom<float>>(*this).entries;
  if (entries.empty()) return std::numeric_limits<float>::infinity();
  float best = entries.front().first;
  for (const auto& entry : entries) {
    if (total_order_key(entry.first) > total_order_key(best)) best = entry.first;
  }
  return best;
}

double F64Generator::sample(WyRand& rng) const {
  if (const auto* u = std::get_if<UniformRandom<double>>(this)) {
    const double t = rng.next_f64();
    return u->min + (u->max - u->min) * t;
  }
  return weighted_draw(std::get<WeightedRandom<double>>(*this), rng);
}

bool F64Generator::can_sample() const {
  const auto* w = std::get_if<WeightedRandom<double>>(this);
  return !w || !w->entries.empty();
}

}  // namespace qv_config::rand
