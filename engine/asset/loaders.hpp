#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/asset/image.hpp"

namespace tinygltf {
class Model;
}

namespace engine::asset {

class AssetServer;

// Encoded sound, checked to be what its extension says; the audio module decodes it.
struct AudioSource {
    static constexpr const char* asset_type_name = "AudioSource";
    enum class Format { Mp3, OggVorbis };
    Format format = Format::OggVorbis;
    std::vector<std::uint8_t> bytes;
};

// TrueType/OpenType data, checked for a font header; the text module parses it.
struct Font {
    static constexpr const char* asset_type_name = "Font";
    std::vector<std::uint8_t> data;
};

struct Shader {
    static constexpr const char* asset_type_name = "Shader";
    std::string path;
    std::string source;
};

// A parsed glTF document. Its scenes and animation clips are the labelled sub-assets "Scene<i>"
// and "Animation<i>" (index in document order), which keep the document alive.
struct Gltf {
    static constexpr const char* asset_type_name = "Gltf";
    std::shared_ptr<const tinygltf::Model> document;
    std::vector<std::string> scene_names;
    std::vector<std::string> animation_names;
};

struct GltfScene {
    static constexpr const char* asset_type_name = "GltfScene";
    std::shared_ptr<const tinygltf::Model> document;
    int index = 0;
    std::string name;
};

struct GltfAnimation {
    static constexpr const char* asset_type_name = "GltfAnimation";
    std::shared_ptr<const tinygltf::Model> document;
    int index = 0;
    std::string name;
};

// Loaders: "image" (png, jpg, jpeg, ktx2), "gltf" (glb, gltf), "mp3", "ogg", "font" (ttf, otf),
// "shader" (wgsl, glsl, vert, frag).
void register_default_loaders(AssetServer& server);

// Decoding entry points, also used directly by code that has bytes in hand.
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, std::string_view settings_json,
                                               std::string_view extension);
std::expected<Image, std::string> decode_ktx2(std::span<const std::uint8_t> bytes, bool is_srgb);
// A binary (GLB) or JSON glTF document that uses only the data embedded in it.
std::expected<std::shared_ptr<const tinygltf::Model>, std::string> parse_gltf(std::span<const std::uint8_t> bytes,
                                                                              bool binary);

} // namespace engine::asset
