/*
 * Turns a configured curve into clean 32-bit keys and samples it. to_curve reads the curve's kind
 * from the config variant, build_keys filters, orders and thins the points, and value_at finds the
 * two keys around a time and blends them by kind. Sampling leans on what building leaves behind:
 * at least two keys in strictly rising time, so front and back exist and the distance between
 * neighbours is not zero.
 */
#include "quorvex/game/util/curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qv_config/json_io.hpp"

namespace quorvex::game::util::curve {

namespace cc = qv_config::curve;
using qv_config::json::to_f32;

namespace {

template <class Point, class MakeKey>
std::vector<SamplingCurve::Key> build_keys(const std::vector<Point>& points, MakeKey make_key) {
  std::vector<SamplingCurve::Key> keys;
  keys.reserve(points.size());
  for (const auto& p : points) {
    if (std::isfinite(p.time)) keys.push_back(make_key(p));
  }
  // Non-finite times must be gone by now, as a NaN would break the ordering the sort requires.
  // Stability decides which duplicate survives: times 1, 0, 1 with values a, b, c sort to b, a, c,
  // and unique then keeps b and a.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.time < b.time; });
  auto last = std::unique(keys.begin(), keys.end(),
                          [](const auto& a, const auto& b) { return a.time == b.time; });
  keys.erase(last, keys.end());
  return keys;
}

SamplingCurve::Key point_key(const cc::CurvePoint<double>& p) {
  return {p.time, to_f32(p.value), 0.0f, 0.0f};
}

SamplingCurve::Key spline_key(const cc::SplinePoint<double>& p) {
  return {p.time, to_f32(p.value), to_f32(p.in_tangent), to_f32(p.out_tangent)};
}

}  // namespace

qv_config::Result<SamplingCurve> to_curve(const cc::CurveConfig<double>& config) {
  SamplingCurve::Kind kind;
  std::vector<SamplingCurve::Key> keys;
  if (const auto* step = std::get_if<cc::Step<double>>(&config)) {
    kind = SamplingCurve::Kind::Stepped;
    keys = build_keys(step->points, point_key);
  } else if (const auto* linear = std::get_if<cc::Linear<double>>(&config)) {
    kind = SamplingCurve::Kind::Linear;
    keys = build_keys(linear->points, point_key);
  } else {
    kind = SamplingCurve::Kind::Cubic;
    keys = build_keys(std::get<cc::Cubic<double>>(config).points, spline_key);
  }
  if (keys.size() < 2) {
    return qv_config::fail("a curve needs at least two keys at distinct finite times, it has " +
                           std::to_string(keys.size()));
  }
  return SamplingCurve(kind, std::move(keys));
}

float SamplingCurve::value_at(float t) const {
  // NaN compares false with every key, so without this test the search would stop at the first key
  // and return its value.
  if (std::isnan(t)) return std::numeric_limits<float>::quiet_NaN();
  // Finds the first key at or after t. With keys at 0, 1 and 2, t = 1.5 gives the key at 2, so a
  // is the key at 1 and b the key at 2.
  auto upper = std::lower_bound(keys_.begin(), keys_.end(), t,
                                [](const Key& k, float x) { return k.time < x; });
  if (upper != keys_.end() && upper->time == t) return upper->value;
  if (upper == keys_.begin()) return keys_.front().value;
  if (upper == keys_.end()) return keys_.back().value;
  const Key& a = *(upper - 1);
  const Key& b = *upper;
  const float d = b.time - a.time;
  const float s = (t - a.time) / d;
  switch (kind_) {
    case Kind::Stepped:
      // Here t is below b.time, so s reaches 1 only when the differences round that way.
      return s >= 1.0f ? b.value : a.value;
    case Kind::Linear:
      return s * b.value + (1.0f - s) * a.value;
    case Kind::Cubic: {
      const float s2 = s * s;
      const float s3 = s2 * s;
      // Cubic Hermite weights. Tangents are slopes per unit of time, hence the factor d below. At
      // s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125, so values 0 and 1 with flat tangents
      // give 0.5.
      const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
      const float h10 = s3 - 2.0f * s2 + s;
      const float h01 = -2.0f * s3 + 3.0f * s2;
      const float h11 = s3 - s2;
      return h00 * a.value + h10 * d * a.out_tangent + h01 * b.value + h11 * d * b.in_tangent;
    }
  }
  return a.value;
}

}  // namespace quorvex::game::util::curve
