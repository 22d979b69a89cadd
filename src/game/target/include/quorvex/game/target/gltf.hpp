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

constexpr auto describe(engine::reflect::schema::Of<TargetLoadIndex>) {
    using namespace engine::reflect::schema;
    using T = TargetLoadIndex;
    return record<T>("quorvex::game::target::gltf", "TargetLoadIndex", field("spawner_index", &T::spawner_index),
                     field("target_index", &T::target_index), field("config_index", &T::config_index),
                     field("aabb", &T::aabb));
}

}  // namespace quorvex::game::target::gltf
