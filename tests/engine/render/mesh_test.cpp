#include "engine/render/mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace engine::render {
namespace {

struct Shape {
  std::string name;
  std::function<Mesh()> make;
  glm::vec3 min, max;
};

class MeshShapes : public ::testing::TestWithParam<Shape> {};

// Back-face culling drops every triangle wound the wrong way, so a generator that faces one
// inwards shows a hole.
TEST_P(MeshShapes, TrianglesFaceOutwardsAndBoundsFit) {
  const Shape& shape = GetParam();
  Mesh mesh = shape.make();
  ASSERT_EQ(mesh.indices.size() % 3, 0u);
  ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
  ASSERT_EQ(mesh.uvs.size(), mesh.positions.size());
  ASSERT_EQ(mesh.tangents.size(), mesh.positions.size());
  for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
    glm::vec3 a = mesh.positions[mesh.indices[i]], b = mesh.positions[mesh.indices[i + 1]],
              c = mesh.positions[mesh.indices[i + 2]];
    glm::vec3 face = glm::cross(b - a, c - a);
    if (glm::length(face) < 1e-6f) continue;  // pole slivers
    glm::vec3 normal = mesh.normals[mesh.indices[i]] + mesh.normals[mesh.indices[i + 1]] + mesh.normals[mesh.indices[i + 2]];
    ASSERT_GT(glm::dot(face, normal), 0.0f) << shape.name << " triangle " << i / 3;
  }
  for (std::size_t i = 0; i < mesh.tangents.size(); ++i) {
    ASSERT_NEAR(glm::dot(glm::vec3(mesh.tangents[i]), mesh.normals[i]), 0.0f, 1e-3f) << shape.name;
    ASSERT_EQ(std::abs(mesh.tangents[i].w), 1.0f);
  }
  auto box = mesh.compute_aabb();
  ASSERT_TRUE(box);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(box->min()[k], shape.min[k], 1e-4f) << shape.name;
    EXPECT_NEAR(box->max()[k], shape.max[k], 1e-4f) << shape.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Generators, MeshShapes,
    ::testing::Values(Shape{"sphere", [] { return sphere(0.5f, 3); }, glm::vec3(-0.5f), glm::vec3(0.5f)},
                      Shape{"cuboid", [] { return cuboid({1.0f, 2.0f, 3.0f}); }, {-1, -2, -3}, {1, 2, 3}},
                      Shape{"capsule", [] { return capsule(0.5f, 1.0f, 6, 16); }, {-0.5f, -1.5f, -0.5f}, {0.5f, 1.5f, 0.5f}},
                      Shape{"plane", [] { return plane({2.0f, 3.0f}, 2); }, {-2, 0, -3}, {2, 0, 3}},
                      Shape{"quad", [] { return quad({1.0f, 1.0f}); }, {-1, -1, 0}, {1, 1, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(Mesh, DefaultSphereIsTheIcosphereWithFiveSubdivisions) {
  Mesh mesh = sphere();
  EXPECT_EQ(mesh.indices.size() / 3, 20u * 1024u);
  EXPECT_EQ(mesh.positions.size(), 10u * 1024u + 2u);
  for (const auto& p : mesh.positions) ASSERT_NEAR(glm::length(p), 0.5f, 1e-5f);
}

// Deepest point of a level's triangles below the sphere, found by sampling each triangle densely.
float deepest_below(const Mesh& mesh, const MeshLod& lod, float radius) {
  float deepest = 0.0f;
  for (std::size_t i = 0; i < lod.indices.size(); i += 3) {
    glm::vec3 a = mesh.positions[lod.indices[i]], b = mesh.positions[lod.indices[i + 1]],
              c = mesh.positions[lod.indices[i + 2]];
    constexpr int steps = 12;
    for (int u = 0; u <= steps; ++u)
      for (int v = 0; u + v <= steps; ++v) {
        float fu = static_cast<float>(u) / steps, fv = static_cast<float>(v) / steps;
        deepest = std::max(deepest, radius - glm::length(a + (b - a) * fu + (c - a) * fv));
      }
  }
  return deepest;
}

// Each coarser level of the sphere is a whole triangle list over the full mesh's vertices, a
// quarter of the finer one, and its error is the true depth of its flat faces below the sphere,
// so the renderer never picks a level that shows more than it allows.
TEST(Mesh, SphereLevelsOfDetailAreCoarserSubdivisionsWithTheirTrueError) {
  const float radius = 0.7f;
  Mesh mesh = sphere(radius, 4);
  ASSERT_EQ(mesh.lods.size(), 4u);
  std::size_t finer = mesh.indices.size();
  float finer_error = 0.0f;
  for (const MeshLod& lod : mesh.lods) {
    EXPECT_EQ(lod.indices.size() * 4, finer);
    for (auto i : lod.indices) ASSERT_LT(i, mesh.positions.size());
    EXPECT_GT(lod.error, finer_error);
    float measured = deepest_below(mesh, lod, radius);
    EXPECT_LE(measured, lod.error * 1.0001f);
    EXPECT_GE(measured, lod.error * 0.97f);
    finer = lod.indices.size();
    finer_error = lod.error;
  }
  EXPECT_EQ(mesh.lods.back().indices.size(), 60u);  // the icosahedron

  Mesh stretched = mesh;
  stretched.scale({1.0f, 3.0f, 1.0f});
  for (std::size_t level = 0; level < mesh.lods.size(); ++level)
    EXPECT_FLOAT_EQ(stretched.lods[level].error, mesh.lods[level].error * 3.0f);
  EXPECT_TRUE(sphere(0.5f, 0).lods.empty());
}

TEST(Mesh, CuboidFacesEachSpanTheWholeTexture) {
  Mesh mesh = cuboid(glm::vec3(0.5f));
  ASSERT_EQ(mesh.positions.size(), 24u);
  for (std::size_t face = 0; face < 6; ++face) {
    glm::vec2 lo(1.0f), hi(0.0f);
    for (std::size_t v = face * 4; v < face * 4 + 4; ++v) {
      lo = glm::min(lo, mesh.uvs[v]);
      hi = glm::max(hi, mesh.uvs[v]);
    }
    EXPECT_EQ(lo, glm::vec2(0.0f));
    EXPECT_EQ(hi, glm::vec2(1.0f));
  }
}

TEST(Mesh, ScaleKeepsNormalsPerpendicularToTheScaledSurface) {
  Mesh mesh = sphere(1.0f, 2);
  mesh.scale({2.0f, 1.0f, 1.0f});
  // On the ellipsoid x²/4 + y² + z² = 1 the normal is proportional to (x/4, y, z).
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    glm::vec3 p = mesh.positions[i];
    glm::vec3 expected = glm::normalize(glm::vec3(p.x / 4.0f, p.y, p.z));
    ASSERT_NEAR(glm::dot(mesh.normals[i], expected), 1.0f, 1e-4f);
  }
  auto box = mesh.compute_aabb();
  EXPECT_NEAR(box->half_extents.x, 2.0f, 1e-5f);
}

TEST(Mesh, EmptyMeshHasNoBounds) { EXPECT_FALSE(Mesh{}.compute_aabb()); }

}  // namespace
}  // namespace engine::render
