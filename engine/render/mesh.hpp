#pragma once

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::render {

// Axis-aligned box given as centre and half extents, the form the scene and game code measure with.
struct Aabb {
  glm::vec3 center{0.0f};
  glm::vec3 half_extents{0.0f};

  glm::vec3 min() const { return center - half_extents; }
  glm::vec3 max() const { return center + half_extents; }
  static Aabb from_min_max(glm::vec3 min, glm::vec3 max) { return {(min + max) * 0.5f, (max - min) * 0.5f}; }
};

// A coarser stand-in for a mesh's triangles over the same vertices, drawn when the mesh is seen so
// small that the difference stays under a fraction of a pixel.
struct MeshLod {
  std::vector<std::uint32_t> indices;  // triangle list
  // Largest distance between these triangles and the surface the full mesh stands for, in the
  // mesh's own units.
  float error = 0.0f;
};

// CPU-side triangle mesh. Optional attributes are empty or hold one entry per position.
struct Mesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<glm::vec2> uvs1;
  std::vector<glm::vec4> tangents;
  std::vector<glm::vec4> colors;
  std::vector<glm::u16vec4> joints;
  std::vector<glm::vec4> weights;
  std::vector<std::uint32_t> indices;  // triangle list; empty means positions are consecutive triangles
  // Coarser levels, finest first, each with a larger error than the one before.
  std::vector<MeshLod> lods;

  std::size_t vertex_count() const { return positions.size(); }
  std::size_t index_count() const { return indices.empty() ? positions.size() : indices.size(); }
  // None when the mesh has no positions.
  std::optional<Aabb> compute_aabb() const;
  // Smooth normals from the triangles; replaces any present.
  void compute_normals();
  // Per-vertex tangents from positions, normals and the first UV set; needs all three.
  void generate_tangents();
  // Scales positions about the origin and keeps normals and tangents perpendicular to the scaled surface.
  void scale(glm::vec3 factor);
};

// Icosphere: an icosahedron subdivided `subdivisions` times, projected onto the sphere; the
// coarser subdivisions come along as its levels of detail.
Mesh sphere(float radius = 0.5f, std::uint32_t subdivisions = 5);
// Box centred on the origin; every face has its own vertices with UVs spanning 0 to 1.
Mesh cuboid(glm::vec3 half_extents = glm::vec3(0.5f));
// Capsule along Y: a cylinder of length 2 * half_length capped by hemispheres.
Mesh capsule(float radius = 0.5f, float half_length = 0.5f, std::uint32_t rings = 8, std::uint32_t longitudes = 32);
// Flat rectangle in the XZ plane facing +Y, split into (subdivisions + 1)^2 cells.
Mesh plane(glm::vec2 half_size = glm::vec2(0.5f), std::uint32_t subdivisions = 0);
// Flat rectangle in the XY plane facing +Z.
Mesh quad(glm::vec2 half_size = glm::vec2(0.5f));

}  // namespace engine::render
