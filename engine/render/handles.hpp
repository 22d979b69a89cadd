#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace engine::render {

// Ids of objects the renderer holds on the GPU. Zero is no object.
template <typename Tag>
struct Id {
  std::uint32_t value = 0;
  explicit operator bool() const { return value != 0; }
  auto operator<=>(const Id&) const = default;
};

using MeshId = Id<struct MeshTag>;
using TextureId = Id<struct TextureTag>;
using MaterialId = Id<struct MaterialTag>;
using ExtensionId = Id<struct ExtensionTag>;

}  // namespace engine::render

template <typename Tag>
struct std::hash<engine::render::Id<Tag>> {
  std::size_t operator()(engine::render::Id<Tag> id) const noexcept { return std::hash<std::uint32_t>{}(id.value); }
};
