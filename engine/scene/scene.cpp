/*
 * Spawns loaded glTF scenes as entity trees below the entities that ask for them. spawn_scenes
 * collects the entities whose scene has loaded and hands each to spawn_gltf_scene. That function
 * first has Converter turn the document into meshes, materials and images, or reuses what an
 * earlier instance left in the GltfCache resource, and then lets Spawner walk the nodes. Animation
 * players and the optional hook come after the walk because they need the finished tree. An entity
 * ends up with either SceneInstanceReady or SceneSpawnError, which keeps it out of later passes.
 */
#include "engine/scene/scene.hpp"

#include "engine/asset/assets.hpp"
#include "engine/ecs/command_queue.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/log/log.hpp"
#include "engine/log/shown_text.hpp"
#include "engine/render/components.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/gltf_access.hpp"

#include <glm/gtc/type_ptr.hpp>
#include <tiny_gltf.h>

#include <cstring>
#include <map>
#include <memory>

namespace engine::scene {

namespace {

using render::Mesh;

// The assets made from one document, shared by all its instances while the document lives.
struct DocumentAssets {
  // Weak, so that the cache does not keep the document alive; once it has expired, the next
  // GltfCache::find drops this entry with its handles.
  std::weak_ptr<const tinygltf::Model> document;
  std::vector<std::vector<asset::Handle<Mesh>>> meshes;  // per mesh, per primitive (invalid: skipped)
  // Same [mesh][primitive] layout as `meshes`; a skipped primitive holds a default box so that the
  // positions stay aligned.
  std::vector<std::vector<render::Aabb>> bounds;
  // glTF material index of each primitive, negative for none. It is not range-checked here;
  // Spawner falls back to default_material.
  std::vector<std::vector<int>> primitive_materials;
  std::vector<asset::Handle<render::Material>> materials;
  asset::Handle<render::Material> default_material;
  // The colour space is part of the key because one image can serve both as colour and as plain
  // data, which need different texture formats.
  std::map<std::pair<int, bool>, asset::Handle<asset::Image>> images;  // (image, srgb)
};

struct GltfCache {
  std::vector<DocumentAssets> documents;

  // Prunes expired documents, then matches by pointer identity, not by content. The result points
  // into the vector, so a later find or an added document may invalidate it.
  DocumentAssets* find(const std::shared_ptr<const tinygltf::Model>& document) {
    std::erase_if(documents, [](const DocumentAssets& d) { return d.document.expired(); });
    for (auto& d : documents)
      if (d.document.lock() == document) return &d;
    return nullptr;
  }
};

// Repeat is also glTF's default when a sampler names no wrap mode.
asset::AddressMode address_mode(int wrap) {
  switch (wrap) {
    case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return asset::AddressMode::ClampToEdge;
    case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return asset::AddressMode::MirrorRepeat;
    default: return asset::AddressMode::Repeat;
  }
}

// Filters are only ever switched to nearest; for values without a case they keep the descriptor's
// defaults. A glTF minification filter packs two choices into one value, the filter within a mip
// level and the one between levels, and the switch splits them.
asset::SamplerDescriptor sampler_of(const tinygltf::Model& model, int sampler_index) {
  asset::SamplerDescriptor s;
  s.address_mode_u = s.address_mode_v = s.address_mode_w = asset::AddressMode::Repeat;
  if (sampler_index < 0 || sampler_index >= static_cast<int>(model.samplers.size())) return s;
  const auto& gs = model.samplers[static_cast<std::size_t>(sampler_index)];
  s.address_mode_u = address_mode(gs.wrapS);
  s.address_mode_v = address_mode(gs.wrapT);
  if (gs.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST) s.mag_filter = asset::FilterMode::Nearest;
  switch (gs.minFilter) {
    case TINYGLTF_TEXTURE_FILTER_NEAREST:
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
      s.min_filter = asset::FilterMode::Nearest;
      s.mipmap_filter = asset::FilterMode::Nearest;
      break;
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR:
      s.min_filter = asset::FilterMode::Nearest;
      break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST:
      s.mipmap_filter = asset::FilterMode::Nearest;
      break;
    default: break;
  }
  return s;
}

// Fills one DocumentAssets from one document. It holds references only, so the world, the document
// and `out` must outlive it, and the document pointer must not be null. `run` appends to the
// lists, so it belongs to a freshly made DocumentAssets.
class Converter {
 public:
  Converter(World& world, const std::shared_ptr<const tinygltf::Model>& document, DocumentAssets& out)
      : model_(*document),
        out_(out),
        meshes_(world.init_resource<asset::Assets<Mesh>>()),
        materials_(world.init_resource<asset::Assets<render::Material>>()),
        images_(world.init_resource<asset::Assets<asset::Image>>()) {}

  // Bad primitives and images are logged and left out, not treated as a failed conversion, so one
  // broken part does not cost the rest of the scene.
  std::expected<void, Error> run() {
    for (std::size_t i = 0; i < model_.materials.size(); ++i) out_.materials.push_back(material(model_.materials[i]));
    out_.default_material = materials_.add(render::Material{});
    for (const auto& mesh : model_.meshes) {
      auto& handles = out_.meshes.emplace_back();
      auto& bounds = out_.bounds.emplace_back();
      auto& mats = out_.primitive_materials.emplace_back();
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        const auto& primitive = mesh.primitives[p];
        auto cpu = read_primitive(model_, primitive);
        if (!cpu) {
          QV_LOG_WARN("glTF mesh \"{}\" primitive {} skipped: {}", mesh.name, p, cpu.error().message);
          // Placeholders keep list positions equal to glTF primitive numbers. If primitive 1 of
          // three fails, the lists still have three entries and primitive 2 still finds its own
          // material.
          handles.emplace_back();
          bounds.emplace_back();
          mats.push_back(-1);
          continue;
        }
        // The bounds must be taken before the next line moves the mesh away. A mesh that yields no
        // box gets a default one.
        bounds.push_back(cpu->compute_aabb().value_or(render::Aabb{}));
        handles.push_back(meshes_.add(std::move(*cpu)));
        mats.push_back(primitive.material);
      }
    }
    return {};
  }

 private:
  // Gives an empty handle when the texture is absent (index -1), refers to nothing, or cannot be
  // converted; the material then simply has no such texture. Successful conversions are
  // remembered, so materials sharing an image in the same colour space share one asset.
  asset::Handle<asset::Image> image(int texture_index, bool srgb) {
    if (texture_index < 0 || texture_index >= static_cast<int>(model_.textures.size())) return {};
    const auto& texture = model_.textures[static_cast<std::size_t>(texture_index)];
    if (texture.source < 0 || texture.source >= static_cast<int>(model_.images.size())) return {};
    auto key = std::pair(texture.source, srgb);
    if (auto it = out_.images.find(key); it != out_.images.end()) return it->second;
    const auto& gi = model_.images[static_cast<std::size_t>(texture.source)];
    auto pixels = rgba8_pixels(gi);
    if (!pixels) {
      QV_LOG_WARN("glTF image {} (\"{}\") skipped: {}", texture.source, gi.name, pixels.error().message);
      return {};
    }
    asset::Image img;
    img.width = static_cast<std::uint32_t>(gi.width);
    img.height = static_cast<std::uint32_t>(gi.height);
    img.format = srgb ? asset::TextureFormat::Rgba8UnormSrgb : asset::TextureFormat::Rgba8Unorm;
    img.data = std::move(*pixels);
    img.sampler = sampler_of(model_, texture.sampler);
    auto handle = images_.add(std::move(img));
    out_.images.emplace(key, handle);
    return handle;
  }

  asset::Handle<render::Material> material(const tinygltf::Material& gm) {
    render::Material m;
    auto& s = m.standard;
    const auto& pbr = gm.pbrMetallicRoughness;
    if (pbr.baseColorFactor.size() == 4)
      s.base_color = glm::vec4(pbr.baseColorFactor[0], pbr.baseColorFactor[1], pbr.baseColorFactor[2], pbr.baseColorFactor[3]);
    // Base colour and emissive textures hold sRGB colours and are asked for as such. The
    // metallic-roughness, normal and occlusion textures hold plain numbers, which an sRGB decode
    // would distort.
    s.base_color_texture = image(pbr.baseColorTexture.index, true);
    s.metallic = static_cast<float>(pbr.metallicFactor);
    s.perceptual_roughness = static_cast<float>(pbr.roughnessFactor);
    s.metallic_roughness_texture = image(pbr.metallicRoughnessTexture.index, false);
    s.normal_map_texture = image(gm.normalTexture.index, false);
    s.occlusion_texture = image(gm.occlusionTexture.index, false);
    s.emissive_texture = image(gm.emissiveTexture.index, true);
    if (gm.emissiveFactor.size() == 3)
      s.emissive = glm::vec3(gm.emissiveFactor[0], gm.emissiveFactor[1], gm.emissiveFactor[2]);
    // Must follow the assignment of the emissive factor, since it scales it: a factor of (1, 0.5,
    // 0) with strength 4 gives (4, 2, 0). If the strength is not a number, the factor stays as it
    // is.
    if (auto it = gm.extensions.find("KHR_materials_emissive_strength"); it != gm.extensions.end()) {
      const auto& strength = it->second.Get("emissiveStrength");
      if (strength.IsNumber()) s.emissive *= static_cast<float>(strength.GetNumberAsDouble());
    }
    s.unlit = gm.extensions.contains("KHR_materials_unlit");
    if (gm.alphaMode == "MASK") s.alpha_mode = render::AlphaMode::Mask;
    else if (gm.alphaMode == "BLEND") s.alpha_mode = render::AlphaMode::Blend;
    s.alpha_cutoff = static_cast<float>(gm.alphaCutoff);
    s.cull_mode = gm.doubleSided ? render::CullMode::None : render::CullMode::Back;
    s.textures_use_uv1 = pbr.baseColorTexture.texCoord == 1;
    return materials_.add(std::move(m));
  }

  const tinygltf::Model& model_;
  DocumentAssets& out_;
  asset::Assets<Mesh>& meshes_;
  asset::Assets<render::Material>& materials_;
  asset::Assets<asset::Image>& images_;
};

// A node gives either a full matrix or separate parts, and the matrix wins here if it has its 16
// values. Parts that are absent keep the Transform's defaults.
Transform node_transform(const tinygltf::Node& node) {
  if (node.matrix.size() == 16) {
    // glTF and glm both store matrices by column, so the values are taken in order without a
    // transpose.
    glm::dmat4 m = glm::make_mat4(node.matrix.data());
    return GlobalTransform(glm::mat4(m)).to_transform();
  }
  Transform t;
  if (node.translation.size() == 3) t.translation = glm::vec3(node.translation[0], node.translation[1], node.translation[2]);
  // glTF stores x, y, z, w while this constructor takes w first. The identity (0, 0, 0, 1) thus
  // becomes quat(1, 0, 0, 0).
  if (node.rotation.size() == 4)
    t.rotation = glm::quat(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                           static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2]));
  if (node.scale.size() == 3) t.scale = glm::vec3(node.scale[0], node.scale[1], node.scale[2]);
  return t;
}

// Holds the state of one walk over a scene. `spawned` lists entities in order of creation, parents
// before their children, which both the rollback and the hook loop rely on. `node_entities` maps a
// glTF node index to its entity and must start with one placeholder per node.
struct Spawner {
  World& world;
  const tinygltf::Model& model;
  const DocumentAssets& assets;
  std::vector<Entity> spawned;
  std::vector<Entity> node_entities;

  // Spawns a node, its primitives and then its children, depth first. On an error it stops and
  // leaves what it has spawned so far in the world; the caller has to remove it.
  std::expected<void, Error> node(int index, Entity parent, int depth) {
    if (index < 0 || index >= static_cast<int>(model.nodes.size()))
      return std::unexpected(Error{"node " + std::to_string(index) + " does not exist"});
    // Bounds the recursion, and with it the stack used, whatever the document contains.
    if (depth > 256) return std::unexpected(Error{"node hierarchy is deeper than 256 levels or cyclic"});
    const auto& gn = model.nodes[static_cast<std::size_t>(index)];
    std::string name = gn.name.empty() ? "Node" + std::to_string(index) : gn.name;
    // A second visit means that two parents share the node or that a cycle led back to it. Either
    // would otherwise overwrite the entity recorded for the first visit.
    if (node_entities[static_cast<std::size_t>(index)] != Entity::placeholder())
      return std::unexpected(Error{"node " + std::to_string(index) + " appears twice in the scene"});
    Entity e = world.spawn(Name(name), node_transform(gn), Visibility(Visibility::Inherited));
    // Recorded before the children are visited, so that a descendant naming this node as its child
    // is caught by the check above.
    node_entities[static_cast<std::size_t>(index)] = e;
    if (auto extras = extras_json(gn.extras)) world.insert(e, GltfExtras{std::move(*extras)});
    set_parent(world, e, parent);
    spawned.push_back(e);
    // Converter adds one entry per glTF mesh, so this range check also covers model.meshes, the
    // bounds and the material indices.
    if (gn.mesh >= 0 && gn.mesh < static_cast<int>(assets.meshes.size())) {
      const auto& gm = model.meshes[static_cast<std::size_t>(gn.mesh)];
      std::string mesh_name = gm.name.empty() ? "Mesh" + std::to_string(gn.mesh) : gm.name;
      const auto& handles = assets.meshes[static_cast<std::size_t>(gn.mesh)];
      for (std::size_t p = 0; p < handles.size(); ++p) {
        if (!handles[p].is_valid()) continue;
        int mi = assets.primitive_materials[static_cast<std::size_t>(gn.mesh)][p];
        auto material = mi >= 0 && mi < static_cast<int>(assets.materials.size())
                            ? assets.materials[static_cast<std::size_t>(mi)]
                            : assets.default_material;
        // Primitives become child entities because each has its own material. They add no
        // transform of their own and are named after mesh and primitive number, such as "Body.0"
        // and "Body.2" when primitive 1 was skipped.
        Entity child = world.spawn(Name(mesh_name + "." + std::to_string(p)), Transform{},
                                   Visibility(Visibility::Inherited), render::Mesh3d{handles[p]},
                                   render::MeshMaterial3d{material}, assets.bounds[static_cast<std::size_t>(gn.mesh)][p]);
        set_parent(world, child, e);
        spawned.push_back(child);
      }
    }
    for (int child : gn.children)
      if (auto ok = node(child, e, depth + 1); !ok) return ok;
    return {};
  }
};

}  // namespace

// On an error while spawning nodes, the entities made so far are removed again and `root` itself
// stays. The converted assets remain cached, so a second attempt does not repeat the conversion.
std::expected<void, Error> spawn_gltf_scene(World& world, const asset::GltfScene& scene, Entity root,
                                            const SceneHook* hook) {
  if (!scene.document) return std::unexpected(Error{"scene has no document"});
  const tinygltf::Model& model = *scene.document;
  if (scene.index < 0 || scene.index >= static_cast<int>(model.scenes.size()))
    return std::unexpected(Error{"scene " + std::to_string(scene.index) + " does not exist"});
  if (!world.contains(root)) return std::unexpected(Error{"scene root entity does not exist"});

  auto& cache = world.init_resource<GltfCache>();
  DocumentAssets* assets = cache.find(scene.document);
  if (!assets) {
    // Built outside the cache and added only when complete, so a failed conversion leaves no
    // partial entry for a later instance to find.
    DocumentAssets fresh;
    fresh.document = scene.document;
    if (auto ok = Converter(world, scene.document, fresh).run(); !ok) return std::unexpected(ok.error());
    cache.documents.push_back(std::move(fresh));
    assets = &cache.documents.back();
  }

  // The spawner refers to an element of the cache's vector, so nothing may add to or prune the
  // cache until the last node has been spawned.
  Spawner spawner{world, model, *assets, {}, std::vector<Entity>(model.nodes.size(), Entity::placeholder())};
  const auto& gs = model.scenes[static_cast<std::size_t>(scene.index)];
  for (int n : gs.nodes) {
    if (auto ok = spawner.node(n, root, 0); !ok) {
      // Runs backwards so that children go before their parents. The existence check covers
      // entities already taken along by an earlier recursive despawn.
      for (auto it = spawner.spawned.rbegin(); it != spawner.spawned.rend(); ++it)
        if (world.contains(*it)) despawn_recursive(world, *it);
      return ok;
    }
  }

  // Animated nodes are driven by a player on their top-level node in this scene.
  if (!model.animations.empty()) {
    auto parents = node_parents(model);
    for (const auto& animation : model.animations) {
      for (const auto& channel : animation.channels) {
        int top = top_level_node(parents, channel.target_node);
        // Skips channels without a usable target node, for which top_level_node gives -1.
        if (top < 0 || top >= static_cast<int>(spawner.node_entities.size())) continue;
        Entity e = spawner.node_entities[static_cast<std::size_t>(top)];
        // The entity is a placeholder when the node was not spawned for this scene, for instance
        // because it belongs to another scene of the document. Many channels usually share one
        // top-level node, so the player is added only the first time.
        if (e != Entity::placeholder() && !world.has<AnimationPlayer>(e)) world.insert(e, AnimationPlayer{});
      }
    }
  }

  // Runs for node and primitive entities alike, but not for `root`, which is passed along in the
  // context. Commands the hook issues are queued and take effect only after the last entity has
  // been visited.
  if (hook && hook->hook) {
    CommandQueue queue;
    Commands commands(world, queue);
    for (Entity e : spawner.spawned) {
      SceneHookContext context{world, e, root, commands};
      hook->hook(context);
    }
    queue.apply(world);
  }
  return {};
}

// Scenes that are not loaded yet get no marker, so their entities are looked at again on the next
// call.
void spawn_scenes(World& world) {
  auto* scenes = world.get_resource<asset::Assets<asset::GltfScene>>();
  if (!scenes) return;
  // Collected first because spawning adds entities and components, which must not happen while the
  // query is iterating over them.
  std::vector<std::pair<Entity, asset::Handle<asset::GltfScene>>> pending;
  for (auto [e, root] : world.query<Entity, const SceneRoot&, Without<SceneInstanceReady>, Without<SceneSpawnError>>())
    if (scenes->contains(root.scene.id())) pending.emplace_back(e, root.scene);
  for (auto& [e, handle] : pending) {
    const asset::GltfScene* scene = scenes->get(handle);
    const SceneHook* hook = world.get<SceneHook>(e);
    // A copy, since spawning changes the world's component storage and the pointer may not survive
    // that. Without a SceneHook the copy is an empty one, which spawn_gltf_scene ignores.
    SceneHook hook_copy = hook ? *hook : SceneHook{};
    if (auto ok = spawn_gltf_scene(world, *scene, e, &hook_copy); !ok) {
      QV_LOG_ERROR("cannot spawn glTF scene \"{}\": {}", log::shown_text(scene->name), ok.error().message);
      // The marker also stops the retry: the query above leaves this entity out until the
      // component is removed.
      world.insert(e, SceneSpawnError{ok.error().message});
      continue;
    }
    world.insert(e, SceneInstanceReady{});
  }
}

}  // namespace engine::scene
