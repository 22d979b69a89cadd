/*
 * Counts the distinct finite key times of a curve, whichever of its three kinds it holds, and
 * reads single segments from parsed JSON.
 */
#include "qv_config/curve.hpp"

#include <algorithm>
#include <cmath>

#include "qv_config/json_io.hpp"

namespace qv_config::curve {

std::size_t usable_key_count(const CurveConfig<double>& curve) {
  std::vector<float> times;
  std::visit(
      [&](const auto& kind) {
        for (const auto& point : kind.points) {
          // A NaN would break the ordering std::sort relies on.
          if (std::isfinite(point.time)) times.push_back(point.time);
        }
      },
      static_cast<const std::variant<Step<double>, Linear<double>, Cubic<double>>&>(curve));
  // std::unique drops only adjacent repeats, hence the sort: 1, 0, 1 counts as 2.
  std::sort(times.begin(), times.end());
  return static_cast<std::size_t>(std::unique(times.begin(), times.end()) - times.begin());
}

Result<CurveSegment> read_segment(const json::Value& element) {
  return json::from_value<CurveSegment>(element);
}

}  // namespace qv_config::curve
