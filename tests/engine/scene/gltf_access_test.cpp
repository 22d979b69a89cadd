// Reading documents that lie about their own data: every bad index, count, offset or stride is a
// load error, never a read outside the document.
#include "engine/asset/loaders.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/gltf_access.hpp"
#include "engine/scene/scene.hpp"

#include "qv_test/source_root.hpp"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>

namespace engine::scene {
namespace {

// Callers name T explicitly, because integer literals would otherwise deduce int and write
// integers where floats are wanted. The bytes go in host order, which has to be little-endian to
// match glTF buffers.
template <class T>
void append(std::vector<unsigned char>& out, std::initializer_list<T> values) {
  for (T v : values) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
  }
}

// Gives each accessor a buffer view of its own, so both lists grow together and the returned index
// fits either of them while nothing else adds to them. The offset goes into the view and the
// accessor's own offset stays zero. Nothing is checked against the buffer here, which lets a test
// describe data that is not there.
int add_accessor(tinygltf::Model& model, std::size_t offset, std::size_t length, int type, int component_type,
                 std::size_t count) {
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = offset;
  view.byteLength = length;
  model.bufferViews.push_back(view);
  tinygltf::Accessor accessor;
  accessor.bufferView = static_cast<int>(model.bufferViews.size() - 1);
  accessor.type = type;
  accessor.componentType = component_type;
  accessor.count = count;
  model.accessors.push_back(accessor);
  return static_cast<int>(model.accessors.size() - 1);
}

// One coloured, indexed triangle: accessor 0 positions, 1 colours, 2 indices; views alike.
struct Triangle {
  tinygltf::Model model;
  tinygltf::Primitive primitive;

  // The buffer is 92 bytes: three positions of 12 bytes at 0, three colours of 16 at 36, and the
  // indices at 84. The error cases rely on these offsets, so a change to the layout changes their
  // arithmetic too.
  Triangle() {
    tinygltf::Buffer buffer;
    append<float>(buffer.data, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    append<float>(buffer.data, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
    // The fourth value only pads the buffer to a multiple of four; the index view is 6 bytes long
    // and ends before it.
    append<std::uint16_t>(buffer.data, {0, 1, 2, 0});
    model.buffers.push_back(buffer);
    primitive.attributes["POSITION"] = add_accessor(model, 0, 36, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, 3);
    primitive.attributes["COLOR_0"] = add_accessor(model, 36, 48, TINYGLTF_TYPE_VEC4, TINYGLTF_COMPONENT_TYPE_FLOAT, 3);
    primitive.indices = add_accessor(model, 84, 6, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 3);
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
  }
};

// The control for the error cases: they start from this same triangle, so an error there comes
// from the one thing changed.
TEST(GltfAccess, TheWellFormedTriangleReads) {
  Triangle t;
  auto mesh = read_primitive(t.model, t.primitive);
  ASSERT_TRUE(mesh) << mesh.error().message;
  EXPECT_EQ(mesh->positions.size(), 3u);
  ASSERT_EQ(mesh->colors.size(), 3u);
  EXPECT_EQ(mesh->colors[2], glm::vec4(0, 0, 1, 1));
  EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

// Accessors of no elements are out of the format's rules but within its syntax: the primitive reads
// as an empty mesh, which the renderer and the collision world refuse with a reason of their own.
TEST(GltfAccess, APrimitiveWhoseAccessorsAreAllEmptyReadsAsAnEmptyMesh) {
  // The path starts at the source root so that the test does not depend on the working directory.
  // Binary mode keeps the bytes as they are on disk.
  std::ifstream in(std::string(qv_test::source_root()) + "/fuzz/seeds/gltf/empty_accessors.gltf", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto document = asset::parse_gltf(bytes, false);
  ASSERT_TRUE(document) << document.error();
  const tinygltf::Model& model = **document;
  ASSERT_EQ(model.meshes.size(), 1u);
  auto mesh = read_primitive(model, model.meshes[0].primitives[0]);
  ASSERT_TRUE(mesh) << mesh.error().message;
  EXPECT_TRUE(mesh->positions.empty());
  EXPECT_TRUE(mesh->normals.empty());
  EXPECT_TRUE(mesh->uvs.empty());
  EXPECT_TRUE(mesh->uvs1.empty());
  EXPECT_TRUE(mesh->tangents.empty());
  EXPECT_TRUE(mesh->colors.empty());
  EXPECT_TRUE(mesh->indices.empty());

  World world;
  Entity root = world.spawn();
  // An empty mesh does not make the spawn fail either; the scene still becomes entities.
  EXPECT_TRUE(spawn_gltf_scene(world, asset::GltfScene{*document, 0, "empty"}, root));
}

TEST(GltfAccess, IndicesCountsOffsetsAndStridesOutsideTheDataAreErrors) {
  // Counts and offsets are derived from the largest std::size_t so that the products and sums wrap
  // on a 64-bit build. With max / 3 + 1 positions, 12 * count is 4 * 2^64 + 8 and wraps to 8
  // bytes, which would fit the 36-byte view if the reader multiplied before checking.
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* name;
    std::function<void(Triangle&)> change;
    const char* error;
  };
  // Further numbers behind the cases: max / 2 + 2 indices of two bytes wrap to 2, and max - 35
  // added to the colour view's offset of 36 wraps to 0. A stride of 252 puts the third position at
  // byte 504 of a 36-byte view. Setting byte 84 changes the low byte of the first index to 3,
  // while the valid ones are 0 to 2.
  const Case cases[] = {
      {"colour accessor past the list", [](Triangle& t) { t.primitive.attributes["COLOR_0"] = 7; },
       "COLOR_0: accessor 7 does not exist"},
      {"normal accessor past the list", [](Triangle& t) { t.primitive.attributes["NORMAL"] = 9; },
       "NORMAL: accessor 9 does not exist"},
      {"index accessor past the list", [](Triangle& t) { t.primitive.indices = 3; }, "index accessor does not exist"},
      // 12 * count and 3 * count both wrap to a few bytes.
      {"position count near 2^64/3", [](Triangle& t) { t.model.accessors[0].count = max / 3 + 1; },
       "accessor reaches past its buffer"},
      {"index count near 2^63", [](Triangle& t) { t.model.accessors[2].count = max / 2 + 2; },
       "accessor reaches past its buffer"},
      // The view's offset plus the accessor's wraps back to the start of the buffer.
      {"accessor offset wrapping past the view's", [](Triangle& t) { t.model.accessors[1].byteOffset = max - 35; },
       "COLOR_0: accessor reaches past its buffer"},
      {"view offset past the buffer", [](Triangle& t) { t.model.bufferViews[0].byteOffset = 1000; },
       "accessor reaches past its buffer"},
      {"view and count longer than the buffer",
       [](Triangle& t) {
         // The view and the count agree with each other here, 200 bytes within 4000, so only a
         // comparison with the 92-byte buffer can catch the case.
         t.model.bufferViews[2].byteLength = 4000;
         t.model.accessors[2].count = 100;
       },
       "accessor reaches past its buffer"},
      {"stride past the view", [](Triangle& t) { t.model.bufferViews[0].byteStride = 252; },
       "accessor reaches past its buffer"},
      {"colour of a scalar type", [](Triangle& t) { t.model.accessors[1].type = TINYGLTF_TYPE_SCALAR; },
       "COLOR_0 has the wrong element type"},
      {"index past the positions",
       [](Triangle& t) { t.model.buffers[0].data[84] = 3; }, "index 3 is out of range"},
  };
  for (const auto& c : cases) {
    // A fresh triangle per case keeps one change from leaking into the next.
    Triangle t;
    c.change(t);
    auto mesh = read_primitive(t.model, t.primitive);
    ASSERT_FALSE(mesh) << c.name;
    // The expected text is matched as a part of the message, so some cases leave out the attribute
    // name that comes before it.
    EXPECT_NE(mesh.error().message.find(c.error), std::string::npos) << c.name << ": " << mesh.error().message;
  }
}

TEST(GltfAccess, ImageSizesWhoseByteCountWrapsAreErrors) {
  tinygltf::Image image;
  // 1073807362 * 2147352580 pixels of eight bytes are 2^64 + 64 bytes: the count wraps to 64.
  image.width = 1073807362;
  image.height = 2147352580;
  image.component = 4;
  image.bits = 16;
  // Exactly as many bytes as the wrapped count asks for, so a size check done on the wrapped
  // number would pass.
  image.image.assign(64, 0xFF);
  auto pixels = rgba8_pixels(image);
  ASSERT_FALSE(pixels);
  EXPECT_EQ(pixels.error().message, "image data is shorter than its size");

  // One pixel needs 8 of the 64 bytes: data longer than the image is accepted, and the failure
  // above was due to the size alone.
  image.width = image.height = 1;
  ASSERT_TRUE(rgba8_pixels(image));
}

TEST(GltfAccess, KeyframeTimesThatAreNotNumbersAreErrors) {
  auto document = std::make_shared<tinygltf::Model>();
  tinygltf::Buffer buffer;
  // Two keys: the times fill bytes 0 to 7 and the translations bytes 8 to 31. A NaN compares false
  // with every number, so a search through the times could not place it.
  append<float>(buffer.data, {0.0f, std::nanf("")});
  append<float>(buffer.data, {0, 0, 0, 1, 1, 1});
  document->buffers.push_back(buffer);
  // The channel below targets node 0, so that node has to exist or the clip could fail for another
  // reason.
  document->nodes.emplace_back();
  tinygltf::Animation animation;
  tinygltf::AnimationSampler sampler;
  sampler.input = add_accessor(*document, 0, 8, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_FLOAT, 2);
  sampler.output = add_accessor(*document, 8, 24, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, 2);
  animation.samplers.push_back(sampler);
  tinygltf::AnimationChannel channel;
  channel.sampler = 0;
  channel.target_node = 0;
  channel.target_path = "translation";
  animation.channels.push_back(channel);
  document->animations.push_back(animation);

  auto clip = clip_from_gltf(asset::GltfAnimation{document, 0, "nan"});
  ASSERT_FALSE(clip);
  EXPECT_EQ(clip.error().message, "keyframe times are not all finite numbers");

  // Overwrites the second time in place. The explicit length matters because the literal contains
  // zero bytes. With the NaN gone the same document loads, which shows that nothing else in it was
  // refused.
  std::memcpy(document->buffers[0].data.data() + 4, "\0\0\x80\x3f", 4);  // 1.0f
  ASSERT_TRUE(clip_from_gltf(asset::GltfAnimation{document, 0, "fixed"}));
}

TEST(GltfAccess, AFailedSpawnLeavesNoEntityBehind) {
  auto document = std::make_shared<tinygltf::Model>();
  document->nodes.resize(2);
  document->nodes[0].children = {1};
  tinygltf::Scene scene;
  scene.nodes = {0, 1};  // node 1 twice: once under node 0, once at the top
  document->scenes.push_back(scene);

  World world;
  Entity root = world.spawn();
  auto spawned = spawn_gltf_scene(world, asset::GltfScene{document, 0, "twice"}, root);
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().message, "node 1 appears twice in the scene");
  // The one entity left is the root, which belongs to the caller: a failed spawn removes what it
  // made and keeps what it was given.
  EXPECT_EQ(world.entity_count(), 1u);
}

}  // namespace
}  // namespace engine::scene
