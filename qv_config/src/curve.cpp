#include "qv_config/curve.hpp"

#include "qv_config/json_io.hpp"

namespace qv_config::curve {

Result<CurveSegment> read_segment(const json::Value& element) {
  return json::from_value<CurveSegment>(element);
}

}  // namespace qv_config::curve
