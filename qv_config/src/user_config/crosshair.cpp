#include "qv_config/user_config/crosshair.hpp"

namespace qv_config::user_config::crosshair {
namespace {

// The markers are a small X: the cross turned by 45 degrees, no outline, dot or circle.
CrosshairSettings marker(color_format::Color color) {
  CrosshairSettings marker;
  marker.color = color;
  marker.outline_thickness = 0;
  marker.cross = {.enabled = true,
                  .offset = 5.0f,
                  .length = 2.0f,
                  .thickness = 2.0f,
                  .t_style = false,
                  .rotation = 45.0f,
                  .firing_inaccuracy = false,
                  .movement_inaccuracy = false};
  marker.dot.enabled = false;
  return marker;
}

}  // namespace

CrosshairSettings default_hit_crosshair() { return marker(srgb_hex("ffff00")); }
CrosshairSettings default_miss_crosshair() { return marker(srgb_hex("ff0000")); }

}  // namespace qv_config::user_config::crosshair
