#pragma once

#include <cstdint>

#include "quorvex/game/target/target.hpp"

namespace quorvex::game::target::gltf {

// On the root of a loaded glTF target model: the pool slot it serves and its bounds.
struct TargetLoadIndex {
    std::uint32_t spawner_index = 0;
    std::uint32_t target_index = 0;
    std::uint32_t config_index = 0;
    // In the model's own space.
    Aabb3d aabb;
    bool operator==(const TargetLoadIndex&) const = default;
};

}  // namespace quorvex::game::target::gltf
