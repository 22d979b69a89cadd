/*
 * Turns a list of legacy curve segments into one CurveConfig. read_legacy_curve parses the JSON
 * elements and stops at the first bad one, then convert_legacy_curve picks a single curve kind
 * from the first segment and applies it to the whole list.
 */
#include "qv_config/game_config/compat/curve.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace qv_config::game_config::compat::curve {

namespace qc = qv_config::curve;

// Later segments do not affect the kind: a Constant followed by others becomes a Step curve
// throughout. An empty list gives no curve.
std::optional<qc::CurveConfig<double>> convert_legacy_curve(std::vector<qc::CurveSegment> segments) {
  if (segments.empty()) return std::nullopt;
  auto time_value = [](const qc::CurveSegment& s) {
    return std::visit([](const auto& seg) { return qc::CurvePoint<double>{seg.time, seg.value}; },
                      s);
  };
  if (std::holds_alternative<qc::segment::Cubic>(segments.front())) {
    std::vector<qc::SplinePoint<double>> points;
    points.reserve(segments.size());
    for (const auto& s : segments) {
      const auto key = time_value(s);
      // Tangents start at zero, so a segment of another type inside a cubic curve still gets a
      // point, with flat tangents.
      qc::SplinePoint<double> point{key.time, key.value, 0.0, 0.0};
      if (const auto* cubic = std::get_if<qc::segment::Cubic>(&s)) {
        point.in_tangent = cubic->in_tangent;
        point.out_tangent = cubic->out_tangent;
      }
      points.push_back(point);
    }
    return qc::CurveConfig<double>(qc::Cubic<double>{std::move(points)});
  }
  std::vector<qc::CurvePoint<double>> points;
  points.reserve(segments.size());
  for (const auto& s : segments) points.push_back(time_value(s));
  if (std::holds_alternative<qc::segment::Constant>(segments.front())) {
    return qc::CurveConfig<double>(qc::Step<double>{std::move(points)});
  }
  return qc::CurveConfig<double>(qc::Linear<double>{std::move(points)});
}

Converted<std::optional<qc::CurveConfig<double>>> read_legacy_curve(const json::Value& segments) {
  // Not an array means no curve, reported as success; callers can pass an absent field.
  if (!segments.is_array()) return std::optional<qc::CurveConfig<double>>();
  std::vector<qc::CurveSegment> read;
  read.reserve(segments.as_array().size());
  for (const json::Value& element : segments.as_array()) {
    auto segment = qc::read_segment(element);
    if (!segment) return conversion_error(segment.error());
    read.push_back(std::move(*segment));
  }
  return convert_legacy_curve(std::move(read));
}

}  // namespace qv_config::game_config::compat::curve
