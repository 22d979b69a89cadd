/*
 * Converts an sRGB colour to linear, channel by channel; alpha is passed through as it is.
 */
#include "engine/render/components.hpp"

#include <cmath>

namespace engine::render {

glm::vec4 srgb_to_linear(glm::vec4 srgb) {
  auto channel = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  return {channel(srgb.r), channel(srgb.g), channel(srgb.b), srgb.a};
}

}  // namespace engine::render
