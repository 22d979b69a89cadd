/*
 * Builds sphere, box, capsule, plane and quad meshes, and derives bounds, normals and tangents
 * from vertex data. The shapes wind their triangles counter-clockwise seen from outside or from
 * the side the normal faces, and v grows down the texture. Flat shapes write their tangents
 * directly, while the sphere and capsule fill positions, normals, uvs and indices first and then
 * call generate_tangents, which reads all of them.
 */
#include "engine/render/mesh.hpp"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace engine::render {

namespace {

// A mesh without indices uses its vertices in order, so vertex i is its own index.
std::uint32_t index_at(const Mesh& mesh, std::size_t i) {
  return mesh.indices.empty() ? static_cast<std::uint32_t>(i) : mesh.indices[i];
}

// Crossing with a nearly parallel axis would give a vector too short to normalise well, so the y
// axis takes over once n lies close to x. For n = (1, 0, 0) the result is (0, 0, -1).
glm::vec3 any_perpendicular(glm::vec3 n) {
  glm::vec3 axis = std::abs(n.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
  return glm::normalize(glm::cross(axis, n));
}

}  // namespace

std::optional<Aabb> Mesh::compute_aabb() const {
  if (positions.empty()) return std::nullopt;
  glm::vec3 lo = positions.front();
  glm::vec3 hi = lo;
  for (const auto& p : positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return Aabb::from_min_max(lo, hi);
}

// The cross product's length is twice the triangle's area, so summing unnormalised products
// weights each face by its size. Vertices in no triangle, or whose faces cancel out, get +Y
// instead of a division by zero. A trailing incomplete triangle is skipped.
void Mesh::compute_normals() {
  normals.assign(positions.size(), glm::vec3(0.0f));
  for (std::size_t i = 0; i + 2 < index_count(); i += 3) {
    auto a = index_at(*this, i), b = index_at(*this, i + 1), c = index_at(*this, i + 2);
    glm::vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
    normals[a] += n;
    normals[b] += n;
    normals[c] += n;
  }
  for (auto& n : normals) n = glm::length(n) > 0.0f ? glm::normalize(n) : glm::vec3(0, 1, 0);
}

// Solves each triangle's edges for the directions in which u and v grow, sums them per vertex,
// then makes the tangent perpendicular to the normal. Normals and uvs must match the positions in
// number; otherwise the existing tangents stay as they are.
void Mesh::generate_tangents() {
  if (normals.size() != positions.size() || uvs.size() != positions.size()) return;
  std::vector<glm::vec3> tan(positions.size(), glm::vec3(0.0f));
  std::vector<glm::vec3> bitan(positions.size(), glm::vec3(0.0f));
  for (std::size_t i = 0; i + 2 < index_count(); i += 3) {
    std::uint32_t v[3] = {index_at(*this, i), index_at(*this, i + 1), index_at(*this, i + 2)};
    glm::vec3 e1 = positions[v[1]] - positions[v[0]];
    glm::vec3 e2 = positions[v[2]] - positions[v[0]];
    glm::vec2 d1 = uvs[v[1]] - uvs[v[0]];
    glm::vec2 d2 = uvs[v[2]] - uvs[v[0]];
    float det = d1.x * d2.y - d2.x * d1.y;
    // The uvs of this triangle span no area, so they give no direction and 1 / det would blow up.
    if (std::abs(det) < 1e-12f) continue;
    float r = 1.0f / det;
    glm::vec3 t = (e1 * d2.y - e2 * d1.y) * r;
    glm::vec3 b = (e2 * d1.x - e1 * d2.x) * r;
    for (auto k : v) {
      tan[k] += t;
      bitan[k] += b;
    }
  }
  tangents.resize(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    glm::vec3 n = normals[i];
    // Removes the part along the normal. If almost nothing is left, any perpendicular serves, so
    // the tangent still has unit length.
    glm::vec3 t = tan[i] - n * glm::dot(n, tan[i]);
    t = glm::length(t) > 1e-8f ? glm::normalize(t) : any_perpendicular(n);
    // w tells whether cross(n, t) points along growing v or against it. In the first triangle of
    // quad({1, 1}), e1 = (2, 0, 0), e2 = (2, 2, 0), d1 = (1, 0) and d2 = (1, -1), so det = -1, t =
    // (2, 0, 0) and b = (0, -2, 0). cross(n, t) points to +Y, the dot product is negative and w =
    // -1, the value quad() writes itself.
    float w = glm::dot(glm::cross(n, t), bitan[i]) < 0.0f ? -1.0f : 1.0f;
    tangents[i] = glm::vec4(t, w);
  }
}

void Mesh::scale(glm::vec3 factor) {
  for (auto& p : positions) p *= factor;
  // Normals transform by the inverse transpose; for a diagonal scale that is the reciprocal.
  glm::vec3 inv(factor.x != 0 ? 1.0f / factor.x : 0.0f, factor.y != 0 ? 1.0f / factor.y : 0.0f,
                factor.z != 0 ? 1.0f / factor.z : 0.0f);
  for (auto& n : normals) {
    n *= inv;
    if (glm::length(n) > 0.0f) n = glm::normalize(n);
  }
  // No distance grows by more than the largest factor, so the scaled error remains an upper bound:
  // factors (1, -3, 2) turn an error of 0.1 into 0.3.
  float stretch = std::max({std::abs(factor.x), std::abs(factor.y), std::abs(factor.z)});
  for (auto& lod : lods) lod.error *= stretch;
  // Tangents lie in the surface, so they scale like positions, not like normals.
  for (auto& t : tangents) {
    glm::vec3 s = glm::vec3(t) * factor;
    if (glm::length(s) > 0.0f) s = glm::normalize(s);
    t = glm::vec4(s, t.w);
  }
}

// Starts from an icosahedron and splits every triangle into four per subdivision, pushing new
// points out to the unit sphere. Two subdivisions give 20 * 4 * 4 = 320 triangles, with the lists
// of 80 and 20 kept as coarser levels. Zero subdivisions give the bare icosahedron and no levels.
Mesh sphere(float radius, std::uint32_t subdivisions) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<glm::vec3> pts = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (auto& p : pts) p = glm::normalize(p);
  std::vector<std::uint32_t> tris = {0, 11, 5, 0, 5,  1,  0,  1,  7,  0,  7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                     4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3,
                                     6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
  // How far the flat triangles sink below the unit sphere: at most where a face is nearest the
  // centre, the foot of the perpendicular, which lies inside these near-equilateral faces.
  auto depth = [&](const std::vector<std::uint32_t>& list) {
    float deepest = 0.0f;
    for (std::size_t i = 0; i < list.size(); i += 3) {
      glm::vec3 a = pts[list[i]], b = pts[list[i + 1]], c = pts[list[i + 2]];
      glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
      // The dot product of the unit normal with any corner is the plane's distance from the
      // centre.
      deepest = std::max(deepest, 1.0f - std::abs(glm::dot(n, a)));
    }
    return deepest;
  };
  // The subdivided vertices follow the ones they split, so every coarser triangle list indexes a
  // prefix of the final vertices.
  std::vector<MeshLod> coarser;
  for (std::uint32_t s = 0; s < subdivisions; ++s) {
    // Recorded before the split, while tris is still the coarser list; the radius turns the
    // unit-sphere depth into mesh units.
    coarser.push_back({tris, depth(tris) * radius});
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> mids;
    auto mid = [&](std::uint32_t a, std::uint32_t b) {
      // Neighbouring triangles walk their shared edge in opposite directions. Sorting the ends
      // gives both the same key, so they share one midpoint and no duplicate vertex appears.
      auto key = std::minmax(a, b);
      auto it = mids.find(key);
      if (it != mids.end()) return it->second;
      pts.push_back(glm::normalize(pts[a] + pts[b]));
      auto idx = static_cast<std::uint32_t>(pts.size() - 1);
      mids.emplace(key, idx);
      return idx;
    };
    std::vector<std::uint32_t> next;
    next.reserve(tris.size() * 4);
    for (std::size_t i = 0; i < tris.size(); i += 3) {
      auto a = tris[i], b = tris[i + 1], c = tris[i + 2];
      auto ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      // Three corner triangles and the middle one, each in the winding of the parent.
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    tris = std::move(next);
  }
  Mesh mesh;
  mesh.positions.reserve(pts.size());
  for (const auto& p : pts) {
    mesh.positions.push_back(p * radius);
    mesh.normals.push_back(p);
    float u = 0.5f + std::atan2(p.z, p.x) / glm::two_pi<float>();
    // Rounding can push p.y slightly past 1, where acos would return NaN.
    float v = std::acos(glm::clamp(p.y, -1.0f, 1.0f)) / glm::pi<float>();
    mesh.uvs.emplace_back(u, v);
  }
  mesh.indices = std::move(tris);
  // Reversed, so the levels run from finest to coarsest.
  mesh.lods.assign(coarser.rbegin(), coarser.rend());
  mesh.generate_tangents();
  return mesh;
}

// h holds half extents. Each face gets four vertices of its own, 24 in all, so that edges stay
// sharp: a shared corner could hold only one normal and uv.
Mesh cuboid(glm::vec3 h) {
  Mesh mesh;
  // Each face: normal, the face's u axis and v axis (v points down the texture).
  struct Face {
    glm::vec3 n, u, v;
  };
  const Face faces[6] = {{{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                         {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
                         {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}};
  for (const auto& f : faces) {
    auto base = static_cast<std::uint32_t>(mesh.positions.size());
    const glm::vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (auto c : corners) {
      // Maps corner values 0 and 1 to -1 and +1 along the face's axes. On the +Z face, corner (0,
      // 0) becomes (-1, 1, 1), the top left seen from outside.
      glm::vec3 p = f.n + f.u * (c.x * 2 - 1) + f.v * (c.y * 2 - 1);
      mesh.positions.push_back(p * h);
      mesh.normals.push_back(f.n);
      mesh.uvs.push_back(c);
      mesh.tangents.emplace_back(f.u, -1.0f);
    }
    // Counter-clockwise seen from outside: u x v = -n, so walk the corners backwards.
    mesh.indices.insert(mesh.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
  return mesh;
}

Mesh capsule(float radius, float half_length, std::uint32_t rings, std::uint32_t longitudes) {
  Mesh mesh;
  rings = std::max<std::uint32_t>(rings, 2);
  longitudes = std::max<std::uint32_t>(longitudes, 3);
  // Latitude rows: the top hemisphere, then the bottom one; the cylinder is the gap between them.
  std::vector<std::pair<float, float>> rows;  // (angle from +Y, y offset)
  // Both loops include the equator, once at each end of the cylinder, so the strip between rows
  // `rings` and `rings + 1` forms the straight wall.
  for (std::uint32_t i = 0; i <= rings; ++i) rows.emplace_back(glm::half_pi<float>() * i / rings, half_length);
  for (std::uint32_t i = 0; i <= rings; ++i)
    rows.emplace_back(glm::half_pi<float>() + glm::half_pi<float>() * i / rings, -half_length);
  float total = 2 * half_length + glm::pi<float>() * radius;
  float arc_top = glm::half_pi<float>() * radius;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto [phi, offset] = rows[r];
    // v follows the length along the surface, so the texture is not stretched between caps and
    // wall. With radius 1 and half_length 1 the total is 5.14; the wall starts at 1.57 and ends at
    // 3.57, giving v = 0.31 and 0.69.
    float arc = r <= rings ? phi * radius : arc_top + 2 * half_length + (phi - glm::half_pi<float>()) * radius;
    // The last column repeats the first position with u = 1 instead of 0, so the texture closes
    // without running backwards across the seam.
    for (std::uint32_t j = 0; j <= longitudes; ++j) {
      float theta = glm::two_pi<float>() * j / longitudes;
      glm::vec3 n(std::sin(phi) * std::cos(theta), std::cos(phi), -std::sin(phi) * std::sin(theta));
      mesh.positions.push_back(n * radius + glm::vec3(0, offset, 0));
      mesh.normals.push_back(n);
      mesh.uvs.emplace_back(static_cast<float>(j) / longitudes, arc / total);
    }
  }
  const std::uint32_t stride = longitudes + 1;
  for (std::uint32_t r = 0; r + 1 < rows.size(); ++r) {
    for (std::uint32_t j = 0; j < longitudes; ++j) {
      std::uint32_t a = r * stride + j, b = a + 1, c = a + stride, d = c + 1;
      mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
    }
  }
  mesh.generate_tangents();
  return mesh;
}

// Lies in the xz plane facing +Y. With 0 subdivisions it is 2 x 2 vertices and two triangles, with
// 1 it is 3 x 3 vertices and eight triangles; n is at least 2, so n - 1 never divides by zero.
Mesh plane(glm::vec2 half_size, std::uint32_t subdivisions) {
  Mesh mesh;
  const std::uint32_t n = subdivisions + 2;  // vertices per side
  for (std::uint32_t z = 0; z < n; ++z) {
    for (std::uint32_t x = 0; x < n; ++x) {
      float u = static_cast<float>(x) / (n - 1), v = static_cast<float>(z) / (n - 1);
      mesh.positions.emplace_back((u * 2 - 1) * half_size.x, 0.0f, (v * 2 - 1) * half_size.y);
      mesh.normals.emplace_back(0, 1, 0);
      mesh.uvs.emplace_back(u, v);
      mesh.tangents.emplace_back(1, 0, 0, -1);
    }
  }
  for (std::uint32_t z = 0; z + 1 < n; ++z) {
    for (std::uint32_t x = 0; x + 1 < n; ++x) {
      std::uint32_t a = z * n + x, b = a + 1, c = a + n, d = c + 1;
      mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
    }
  }
  return mesh;
}

// h holds half extents. Stands in the xy plane facing +Z, with v = 1 on the bottom edge so the
// image's top row is at the top.
Mesh quad(glm::vec2 h) {
  Mesh mesh;
  mesh.positions = {{-h.x, -h.y, 0}, {h.x, -h.y, 0}, {h.x, h.y, 0}, {-h.x, h.y, 0}};
  mesh.normals.assign(4, glm::vec3(0, 0, 1));
  mesh.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  mesh.tangents.assign(4, glm::vec4(1, 0, 0, -1));
  mesh.indices = {0, 1, 2, 0, 2, 3};
  return mesh;
}

}  // namespace engine::render
