#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "qv_config/meta.hpp"

namespace qv_config::rand {

// The per-owner random source: wyrand with a 64-bit state. Each real drawn costs one step, so
// a recorded seed replays a drill's draws exactly.
class WyRand {
 public:
  WyRand() = default;
  explicit WyRand(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next_u64() {
    state_ += 0x2d358dccaa6c78a5ULL;
    const unsigned __int128 product =
        static_cast<unsigned __int128>(state_) * (state_ ^ 0x8bb84b93962eacc9ULL);
    return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
  }
  // Uniform in [0, 1) from the low 32 bits of one step.
  float next_f32();
  // Uniform in [0, 1) from one step.
  double next_f64();

  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_ = 0;
};

template <class T>
struct UniformRandom {
  T min{};
  T max{};
  bool operator==(const UniformRandom&) const = default;
};

// Entries are (value, weight); their order decides the weighted draw.
template <class T>
struct WeightedRandom {
  std::vector<std::pair<T, double>> entries;
  bool operator==(const WeightedRandom&) const = default;
};

// An empty weighted list has nothing to draw: its draw gives NaN (after the usual one step), and
// `can_sample` lets a drill's checks refuse such a generator before play.
struct F32Generator : std::variant<UniformRandom<float>, WeightedRandom<float>> {
  using variant::variant;

  static F32Generator uniform(float min, float max) { return UniformRandom<float>{min, max}; }

  float sample(WyRand& rng) const;
  bool can_sample() const;
  // Every value it can give raised by x; weights unchanged.
  F32Generator add(float x) const;
  // Every value it can give raised to at least x; NaN values become x, a NaN x changes nothing.
  F32Generator max(float x) const;
  // The largest value it can give: a uniform range's upper end as stored, the largest weighted
  // value in the total order of reals, +infinity for an empty list.
  float max_value() const;

  bool operator==(const F32Generator&) const = default;
};

struct F64Generator : std::variant<UniformRandom<double>, WeightedRandom<double>> {
  using variant::variant;

  static F64Generator uniform(double min, double max) { return UniformRandom<double>{min, max}; }

  double sample(WyRand& rng) const;
  bool can_sample() const;

  bool operator==(const F64Generator&) const = default;
};

template <class G, class T>
constexpr auto describe_generator(std::string_view name) {
  using namespace meta;
  return tagged<G>("qv_config::rand", name, adjacent("type", "value"),
                   tuple_variant<UniformRandom<T>>("UniformRandom", &UniformRandom<T>::min,
                                                   &UniformRandom<T>::max),
                   tuple_variant<WeightedRandom<T>>("WeightedRandom", &WeightedRandom<T>::entries));
}

constexpr auto describe(meta::Of<F32Generator>) {
  return describe_generator<F32Generator, float>("F32Generator");
}

constexpr auto describe(meta::Of<F64Generator>) {
  return describe_generator<F64Generator, double>("F64Generator");
}

}  // namespace qv_config::rand
