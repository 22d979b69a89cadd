#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "qv_config/error.hpp"
#include "qv_config/json.hpp"
#include "qv_config/meta.hpp"

namespace qv_config::curve {

// Keys are plain data: a list may be empty, unsorted, hold equal times or non-finite numbers.
// Making something that can be sampled from it is the sampling curve's business.
template <class T>
struct CurvePoint {
  float time = 0.0f;
  T value{};
  bool operator==(const CurvePoint&) const = default;
};

template <class T>
struct SplinePoint {
  float time = 0.0f;
  T value{};
  // Slopes in output per unit of input: arriving at this key, and leaving it.
  T in_tangent{};
  T out_tangent{};
  bool operator==(const SplinePoint&) const = default;
};

template <class T>
struct Step {
  std::vector<CurvePoint<T>> points;
  bool operator==(const Step&) const = default;
};

template <class T>
struct Linear {
  std::vector<CurvePoint<T>> points;
  bool operator==(const Linear&) const = default;
};

template <class T>
struct Cubic {
  std::vector<SplinePoint<T>> points;
  bool operator==(const Cubic&) const = default;
};

template <class T>
struct CurveConfig : std::variant<Step<T>, Linear<T>, Cubic<T>> {
  using std::variant<Step<T>, Linear<T>, Cubic<T>>::variant;
  bool operator==(const CurveConfig&) const = default;
};

template <class T>
constexpr auto describe(meta::Of<CurvePoint<T>>) {
  using namespace meta;
  using P = CurvePoint<T>;
  return record<P>("qv_config::curve", "CurvePoint", field("time", &P::time), field("value", &P::value));
}

template <class T>
constexpr auto describe(meta::Of<SplinePoint<T>>) {
  using namespace meta;
  using P = SplinePoint<T>;
  return record<P>("qv_config::curve", "SplinePoint", field("time", &P::time),
                   field("value", &P::value), field("in_tangent", &P::in_tangent),
                   field("out_tangent", &P::out_tangent));
}

template <class T>
constexpr auto describe(meta::Of<CurveConfig<T>>) {
  using namespace meta;
  return tagged<CurveConfig<T>>("qv_config::curve", "CurveConfig", adjacent("type", "value"),
                                tuple_variant<Step<T>>("Step", &Step<T>::points),
                                tuple_variant<Linear<T>>("Linear", &Linear<T>::points),
                                tuple_variant<Cubic<T>>("Cubic", &Cubic<T>::points));
}

// How many keys a sampling curve made from these points keeps: the distinct finite times. Fewer
// than two leave it without a domain.
std::size_t usable_key_count(const CurveConfig<double>& curve);

// One segment of the web service's older curve format, keys in camel case.
namespace segment {

struct Constant {
  float time = 0.0f;
  double value = 0.0;
  bool operator==(const Constant&) const = default;
};

struct Linear {
  float time = 0.0f;
  double value = 0.0;
  bool operator==(const Linear&) const = default;
};

struct Cubic {
  float time = 0.0f;
  double value = 0.0;
  double in_tangent = 0.0;
  double out_tangent = 0.0;
  bool operator==(const Cubic&) const = default;
};

}  // namespace segment

struct CurveSegment : std::variant<segment::Constant, segment::Linear, segment::Cubic> {
  using variant::variant;
  bool operator==(const CurveSegment&) const = default;
};

constexpr auto describe(meta::Of<CurveSegment>) {
  using namespace meta;
  using namespace segment;
  return tagged<CurveSegment>(
      "qv_config::curve", "CurveSegment", internal("type"),
      struct_variant<Constant>("Constant", field("time", &Constant::time),
                               field("value", &Constant::value))
          .json_name("constant"),
      struct_variant<segment::Linear>("Linear", field("time", &segment::Linear::time),
                                      field("value", &segment::Linear::value))
          .json_name("linear"),
      struct_variant<segment::Cubic>(
          "Cubic", field("time", &segment::Cubic::time), field("value", &segment::Cubic::value),
          field("in_tangent", &segment::Cubic::in_tangent).json_key("inTangent"),
          field("out_tangent", &segment::Cubic::out_tangent).json_key("outTangent"))
          .json_name("cubic"));
}

// Reads one element of a document's segment array: an object with "type" and the kind's
// members in any order, or an array of the type text and the members in order.
Result<CurveSegment> read_segment(const json::Value& element);

}  // namespace qv_config::curve
