#pragma once

#include <utility>
#include <vector>

#include "qv_config/curve.hpp"
#include "qv_config/error.hpp"

namespace quorvex::game::util::curve {

// An immutable curve made for sampling: keys sorted by time, distinct, at least two, all in
// 32-bit reals.
class SamplingCurve {
 public:
  enum class Kind { Stepped, Linear, Cubic };

  struct Key {
    float time;
    float value;
    float in_tangent;
    float out_tangent;
  };

  Kind kind() const { return kind_; }
  const std::vector<Key>& keys() const { return keys_; }

  // (first key's time, last key's time); the first is always below the second.
  std::pair<float, float> domain() const { return {keys_.front().time, keys_.back().time}; }

  // Defined for every number: before the domain the first value, after it the last.
  float value_at(float t) const;

 private:
  friend qv_config::Result<SamplingCurve> to_curve(const qv_config::curve::CurveConfig<double>&);

  SamplingCurve(Kind kind, std::vector<Key> keys) : kind_(kind), keys_(std::move(keys)) {}

  Kind kind_;
  std::vector<Key> keys_;
};

// Keys with a non-finite time are dropped, the rest ordered by time (stably), and of keys at one
// time the first kept. Fewer than two remaining keys is an error: such a curve has no domain.
qv_config::Result<SamplingCurve> to_curve(const qv_config::curve::CurveConfig<double>& config);

}  // namespace quorvex::game::util::curve
