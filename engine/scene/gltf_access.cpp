/*
 * Turns the raw buffers of a parsed glTF document into the engine's own data: float lists, 32-bit
 * indices, meshes, RGBA8 pixels and JSON text. Geometry takes one path: read_primitive asks
 * read_floats or read_indices for an accessor, these get a bounds-checked window from view_of, and
 * single numbers are then decoded out of it. Failures come back as an Error with a message, so the
 * caller decides whether to skip a primitive or give up. The node helpers belong together, since
 * top_level_node walks the table that node_parents builds. Nothing here keeps state between calls.
 */
#include "engine/scene/gltf_access.hpp"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace engine::scene {

namespace {

// Zero marks a shape that is not read here, such as a matrix. view_of refuses it, and in
// read_floats it cannot match a request for two, three or four components.
int component_count(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    default: return 0;
  }
}

// A window onto one accessor's bytes. It owns nothing and points into the model's buffer, so it
// must not outlive the model or a change to that buffer. Element i starts at data + i * stride.
struct View {
  const std::uint8_t* data;
  std::size_t stride;
  std::size_t element_size;
};

// Follows accessor to buffer view to buffer, checking each index before using it. On success the
// elements counted by the accessor can be read at the returned stride without further bounds
// checks; an accessor of no elements passes too.
std::expected<View, Error> view_of(const tinygltf::Model& model, const tinygltf::Accessor& accessor) {
  if (accessor.sparse.isSparse) return std::unexpected(Error{"sparse accessors are not supported"});
  if (accessor.bufferView < 0 || accessor.bufferView >= static_cast<int>(model.bufferViews.size()))
    return std::unexpected(Error{"accessor has no buffer view"});
  const auto& bv = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
  if (bv.buffer < 0 || bv.buffer >= static_cast<int>(model.buffers.size()))
    return std::unexpected(Error{"buffer view has no buffer"});
  const auto& buffer = model.buffers[static_cast<std::size_t>(bv.buffer)];
  int components = component_count(accessor.type);
  int component_size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
  if (components == 0 || component_size <= 0) return std::unexpected(Error{"unsupported accessor type"});
  std::size_t element = static_cast<std::size_t>(components * component_size);
  // A byteStride of 0 means tightly packed elements. The element size is above zero by now, so the
  // stride is as well and can be divided by below.
  std::size_t stride = bv.byteStride ? bv.byteStride : element;
  // The elements must lie inside both the view and the buffer; every sum and product is checked
  // against the sizes so that none can wrap.
  const std::size_t size = buffer.data.size();
  // The order of the tests matters: size - bv.byteOffset is evaluated only once byteOffset is
  // known not to exceed size, so the unsigned subtraction cannot wrap.
  if (bv.byteOffset > size || accessor.byteOffset > bv.byteLength || accessor.byteOffset > size - bv.byteOffset)
    return std::unexpected(Error{"accessor reaches past its buffer"});
  const std::size_t start = bv.byteOffset + accessor.byteOffset;
  const std::size_t room = std::min(bv.byteLength - accessor.byteOffset, size - start);
  // The last element needs only its own size, not a whole stride. Three elements of 12 bytes at
  // stride 16 take 44 bytes: with 44 bytes of room, (44 - 12) / 16 = 2 admits count - 1 = 2, while
  // 43 bytes give 1 and are refused.
  if (accessor.count > 0 && (element > room || accessor.count - 1 > (room - element) / stride))
    return std::unexpected(Error{"accessor reaches past its buffer"});
  return View{buffer.data.data() + start, stride, element};
}

// Values are copied out with memcpy because nothing guarantees that p is aligned for its type.
// Signed normalised types have one more negative step than positive ones, hence the clamp: a byte
// of -128 gives about -1.008 and becomes -1.
float component(const std::uint8_t* p, int type, bool normalized) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? *p / 255.0f : *p;
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      auto v = static_cast<std::int8_t>(*p);
      return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? v / 65535.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v);
    }
    default: return 0.0f;
  }
}

void write_json_string(std::string& out, const std::string& s) {
  out += '"';
  // The unsigned type keeps UTF-8 bytes from 0x80 up out of the control character branch; as a
  // signed char they would be negative and so below 0x20. They are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Recurses through arrays and objects and appends to one shared string, without any whitespace.
// Types with no case of their own come out as null.
void write_json(std::string& out, const tinygltf::Value& v) {
  switch (v.Type()) {
    case tinygltf::BOOL_TYPE: out += v.Get<bool>() ? "true" : "false"; break;
    case tinygltf::INT_TYPE: out += std::to_string(v.Get<int>()); break;
    case tinygltf::REAL_TYPE: {
      double d = v.Get<double>();
      // JSON has no notation for infinity or NaN, so null stands in for them.
      if (!std::isfinite(d)) {
        out += "null";
        break;
      }
      char buf[32];
      // Seventeen significant digits are enough to read the same double back. Sign, digits, point
      // and exponent take at most 24 characters, which fits the buffer.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      out += buf;
      break;
    }
    case tinygltf::STRING_TYPE: write_json_string(out, v.Get<std::string>()); break;
    case tinygltf::ARRAY_TYPE: {
      out += '[';
      for (std::size_t i = 0; i < v.ArrayLen(); ++i) {
        if (i) out += ',';
        write_json(out, v.Get(static_cast<int>(i)));
      }
      out += ']';
      break;
    }
    case tinygltf::OBJECT_TYPE: {
      out += '{';
      bool first = true;
      for (const auto& key : v.Keys()) {
        if (!first) out += ',';
        first = false;
        write_json_string(out, key);
        out += ':';
        write_json(out, v.Get(key));
      }
      out += '}';
      break;
    }
    default: out += "null"; break;
  }
}

}  // namespace

// The result is flat: component c of element i is at i * components + c. The accessor's shape must
// match `components` exactly; a three-component accessor is not padded or cut to fit.
std::expected<std::vector<float>, Error> read_floats(const tinygltf::Model& model, int index, int components) {
  if (index < 0 || index >= static_cast<int>(model.accessors.size()))
    return std::unexpected(Error{"accessor " + std::to_string(index) + " does not exist"});
  const auto& accessor = model.accessors[static_cast<std::size_t>(index)];
  if (component_count(accessor.type) != components)
    return std::unexpected(Error{"accessor " + std::to_string(index) + " has the wrong element type"});
  auto view = view_of(model, accessor);
  if (!view) return std::unexpected(view.error());
  int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
  std::vector<float> out;
  // view_of has already tied the count to the bytes present, so the allocation is bounded by the
  // size of the buffer and not by a number the document merely claims.
  out.reserve(accessor.count * static_cast<std::size_t>(components));
  for (std::size_t i = 0; i < accessor.count; ++i)
    for (int c = 0; c < components; ++c)
      out.push_back(component(view->data + i * view->stride + static_cast<std::size_t>(c * size), accessor.componentType,
                              accessor.normalized));
  return out;
}

// Widens 8-bit and 16-bit indices to 32 bits. The values are not compared with a vertex count
// here; read_primitive does that, as it knows the number of positions.
std::expected<std::vector<std::uint32_t>, Error> read_indices(const tinygltf::Model& model, int index) {
  if (index < 0 || index >= static_cast<int>(model.accessors.size()))
    return std::unexpected(Error{"index accessor does not exist"});
  const auto& accessor = model.accessors[static_cast<std::size_t>(index)];
  if (accessor.type != TINYGLTF_TYPE_SCALAR) return std::unexpected(Error{"index accessor is not scalar"});
  auto view = view_of(model, accessor);
  if (!view) return std::unexpected(view.error());
  std::vector<std::uint32_t> out(accessor.count);
  for (std::size_t i = 0; i < accessor.count; ++i) {
    const std::uint8_t* p = view->data + i * view->stride;
    switch (accessor.componentType) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out[i] = *p; break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        out[i] = v;
        break;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: std::memcpy(&out[i], p, 4); break;
      default: return std::unexpected(Error{"indices must be unsigned integers"});
    }
  }
  return out;
}

// Positions are required and fix the vertex count n that the other attributes must match. Any
// error abandons the whole primitive, so a mesh that is returned has no half-read attributes.
std::expected<render::Mesh, Error> read_primitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
  // A mode of -1 is one that was not set, and glTF's default is the triangle list.
  if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES)
    return std::unexpected(Error{"only triangle lists are drawn"});
  auto attribute = [&](const char* name) {
    auto it = primitive.attributes.find(name);
    return it == primitive.attributes.end() ? -1 : it->second;
  };
  int position = attribute("POSITION");
  if (position < 0) return std::unexpected(Error{"primitive has no positions"});
  render::Mesh mesh;
  auto p = read_floats(model, position, 3);
  if (!p) return std::unexpected(p.error());
  for (std::size_t i = 0; i + 2 < p->size(); i += 3) mesh.positions.emplace_back((*p)[i], (*p)[i + 1], (*p)[i + 2]);
  const std::size_t n = mesh.positions.size();
  // A missing attribute counts as success and leaves its list empty, which is what the steps at
  // the end test for. The size check before `store` is what lets the copy below take n elements
  // without checking again.
  auto optional = [&](const char* name, int components, auto&& store) -> std::expected<void, Error> {
    int index = attribute(name);
    if (index < 0) return {};
    auto values = read_floats(model, index, components);
    if (!values) return std::unexpected(Error{std::string(name) + ": " + values.error().message});
    if (values->size() != n * static_cast<std::size_t>(components))
      return std::unexpected(Error{std::string(name) + " does not match the position count"});
    store(*values);
    return {};
  };
  // An accessor of no elements leaves both lists without storage, and memcpy takes no null pointer
  // even for no bytes.
  auto copy_into = [n](auto& out) {
    return [&out, n](const std::vector<float>& v) {
      out.resize(n);
      if (n != 0) std::memcpy(out.data(), v.data(), n * sizeof out[0]);
    };
  };
  // The four reads run while the list is being built, before the loop looks at any result. If
  // several fail, the first in this order is reported.
  for (auto r : {optional("NORMAL", 3, copy_into(mesh.normals)), optional("TEXCOORD_0", 2, copy_into(mesh.uvs)),
                 optional("TEXCOORD_1", 2, copy_into(mesh.uvs1)), optional("TANGENT", 4, copy_into(mesh.tangents))})
    if (!r) return std::unexpected(r.error());
  if (int color = attribute("COLOR_0"); color >= 0) {
    // read_floats checks the index itself, but the accessor is looked at before that call, to
    // learn whether the colours have three or four components.
    if (color >= static_cast<int>(model.accessors.size()))
      return std::unexpected(Error{"COLOR_0: accessor " + std::to_string(color) + " does not exist"});
    int components = component_count(model.accessors[static_cast<std::size_t>(color)].type);
    if (components != 3 && components != 4) return std::unexpected(Error{"COLOR_0 has the wrong element type"});
    auto values = read_floats(model, color, components);
    if (!values) return std::unexpected(Error{"COLOR_0: " + values.error().message});
    if (values->size() != n * static_cast<std::size_t>(components))
      return std::unexpected(Error{"COLOR_0 does not match the position count"});
    for (std::size_t i = 0; i < n; ++i) {
      const float* c = values->data() + i * static_cast<std::size_t>(components);
      mesh.colors.emplace_back(c[0], c[1], c[2], components == 4 ? c[3] : 1.0f);
    }
  }
  if (primitive.indices >= 0) {
    auto indices = read_indices(model, primitive.indices);
    if (!indices) return std::unexpected(indices.error());
    mesh.indices = std::move(*indices);
    // Mesh code looks up positions by these values, so with n = 4 the largest index accepted is 3.
    for (auto i : mesh.indices)
      if (i >= n) return std::unexpected(Error{"index " + std::to_string(i) + " is out of range"});
  }
  if (mesh.index_count() % 3 != 0) return std::unexpected(Error{"triangle list with a partial triangle"});
  // Derived data comes last, once the indices are known to be in range and to form whole
  // triangles. Tangents follow the texture coordinates, so a mesh without any gets none.
  if (mesh.normals.empty()) mesh.compute_normals();
  if (mesh.tangents.empty() && !mesh.uvs.empty()) mesh.generate_tangents();
  return mesh;
}

// Output is width * height * 4 bytes, whatever the input layout: grey, grey with alpha, RGB or
// RGBA, at 8 or 16 bits per channel.
std::expected<std::vector<std::uint8_t>, Error> rgba8_pixels(const tinygltf::Image& image) {
  if (image.width <= 0 || image.height <= 0 || image.image.empty()) return std::unexpected(Error{"image has no pixels"});
  if (image.component < 1 || image.component > 4 || (image.bits != 8 && image.bits != 16))
    return std::unexpected(Error{"unsupported pixel layout"});
  std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  std::size_t bytes_per_channel = static_cast<std::size_t>(image.bits / 8);
  // The pixel count fits (each side is below 2^31), its byte count may not.
  if (image.image.size() / (static_cast<std::size_t>(image.component) * bytes_per_channel) < pixels)
    return std::unexpected(Error{"image data is shorter than its size"});
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    // The preset 255 makes three-channel images opaque, as the loop below does not touch c[3] for
    // them.
    std::uint8_t c[4] = {0, 0, 0, 255};
    for (int k = 0; k < image.component; ++k) {
      // 16-bit channels are little-endian; their high byte is the 8-bit value.
      std::size_t at = (i * static_cast<std::size_t>(image.component) + static_cast<std::size_t>(k)) * bytes_per_channel;
      c[k] = image.image[at + bytes_per_channel - 1];
    }
    // For two channels the loop has put alpha in c[1], so it is saved before grey overwrites that
    // slot. Grey 80 with alpha 200 becomes (80, 80, 80, 200).
    if (image.component == 1 || image.component == 2) {
      std::uint8_t alpha = image.component == 2 ? c[1] : 255;
      c[1] = c[2] = c[0];
      c[3] = alpha;
    }
    std::memcpy(out.data() + i * 4, c, 4);
  }
  return out;
}

std::optional<std::string> extras_json(const tinygltf::Value& value) {
  if (value.Type() == tinygltf::NULL_TYPE) return std::nullopt;
  std::string out;
  write_json(out, value);
  return out;
}

// Inverts the child lists. Children out of range are ignored, and a node listed by two parents
// keeps the one with the higher index, since that one is visited last.
std::vector<int> node_parents(const tinygltf::Model& model) {
  std::vector<int> parents(model.nodes.size(), -1);
  for (std::size_t i = 0; i < model.nodes.size(); ++i)
    for (int child : model.nodes[i].children)
      if (child >= 0 && child < static_cast<int>(parents.size())) parents[static_cast<std::size_t>(child)] = static_cast<int>(i);
  return parents;
}

// Climbs until a node has no parent; with parents {-1, 0, 1}, node 2 leads through 1 to 0. A node
// without a parent is its own answer, and -1 stands for a bad index or a cycle. Entries must be
// negative or valid indices, as node_parents makes them.
int top_level_node(const std::vector<int>& parents, int node) {
  if (node < 0 || node >= static_cast<int>(parents.size())) return -1;
  for (std::size_t steps = 0; parents[static_cast<std::size_t>(node)] >= 0; ++steps) {
    if (steps > parents.size()) return -1;  // a cycle
    node = parents[static_cast<std::size_t>(node)];
  }
  return node;
}

}  // namespace engine::scene
