/*
 * Turns a world into a Frame for the Renderer and draws it, or skips the draw when a still world
 * would give the same picture again. Preparing a frame first brings settings, extensions and
 * assets into step with the renderer, then gathers camera, lights, items and particles. A shared
 * `changed` flag records what the first part altered, and together with the kept frame it decides
 * whether a draw can be skipped. The `render_world` system makes the WorldRenderer on first use
 * and draws at once, or after the present when the world is covered.
 */
#include "engine/render/world_renderer.hpp"

#include "engine/app/app.hpp"
#include "engine/app/transform_plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"
#include "engine/log/log.hpp"
#include "engine/render/components.hpp"
#include "engine/render/kept_picture.hpp"
#include "engine/render/particles.hpp"
#include "engine/time/time.hpp"
#include "engine/window/plugin.hpp"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace engine::render {

namespace {

using asset::AssetEvent;
using asset::AssetIndex;

// Copies the pixels, so the caller may drop the asset's own data once the upload is done. Whatever
// the renderer cannot draw comes back as an error, which `texture` logs before marking the image
// broken.
std::expected<Image, Error> to_render_image(const asset::Image& source) {
  if (!source.data) return std::unexpected(Error{"image has no pixel data on the CPU"});
  Image image;
  switch (source.format) {
    case asset::TextureFormat::R8Unorm: image.format = TextureFormat::R8Unorm; break;
    case asset::TextureFormat::Rgba8Unorm: image.format = TextureFormat::Rgba8Unorm; break;
    case asset::TextureFormat::Rgba8UnormSrgb: image.format = TextureFormat::Rgba8Srgb; break;
    case asset::TextureFormat::Rgba16Float: image.format = TextureFormat::Rgba16Float; break;
    case asset::TextureFormat::Rgba32Float: image.format = TextureFormat::Rgba32Float; break;
    default:
      return std::unexpected(Error{std::string("texture format ") + asset::to_string(source.format) +
                                   " cannot be drawn"});
  }
  image.width = source.width;
  image.height = source.height;
  image.mip_levels = source.mip_level_count;
  image.cube = source.view_dimension == asset::TextureViewDimension::Cube;
  // The Image built here carries a cube flag but is given no layer count, so the count has to be
  // settled now: exactly six for a cube, exactly one for anything else.
  if (image.cube && source.depth_or_array_layers != 6) return std::unexpected(Error{"a cube map needs six layers"});
  if (!image.cube && source.depth_or_array_layers != 1)
    return std::unexpected(Error{"array and 3D textures cannot be drawn"});
  image.data.resize(source.data->size());
  std::memcpy(image.data.data(), source.data->data(), source.data->size());
  // An image without a sampler keeps the one that Image starts with.
  if (source.sampler) {
    auto address = [](asset::AddressMode mode) {
      switch (mode) {
        case asset::AddressMode::Repeat: return AddressMode::Repeat;
        case asset::AddressMode::MirrorRepeat: return AddressMode::MirrorRepeat;
        // Modes without a case of their own are drawn as clamped instead of failing the whole
        // image.
        default: return AddressMode::ClampToEdge;
      }
    };
    auto filter = [](asset::FilterMode mode) {
      return mode == asset::FilterMode::Linear ? FilterMode::Linear : FilterMode::Nearest;
    };
    const auto& s = *source.sampler;
    image.sampler = SamplerDescriptor{address(s.address_mode_u), address(s.address_mode_v), address(s.address_mode_w),
                                      filter(s.mag_filter),     filter(s.min_filter),     filter(s.mipmap_filter),
                                      s.lod_min_clamp,          s.lod_max_clamp,          s.anisotropy_clamp};
  }
  return image;
}

// The picture of the last frame drawn while the world stood still, and that frame.
class KeptFrame {
 public:
  // Whether `frame` into `target` would draw what the kept picture shows; the shader clock aside,
  // since nothing of a world standing still moves by it.
  bool shows(const Frame& frame, const RenderTarget& target) const {
    // The target is checked first: a picture kept from another target cannot stand for this one,
    // whatever the frames hold.
    if (!picture_.kept_from(target)) return false;
    // The tie compares references, so no list is copied. Equality is exact: a camera moved by the
    // smallest step or one item more means a new draw. `time` is left out on purpose, and
    // `covered` needs no check because `render_unless_still` keeps uncovered frames only.
    return std::tie(frame.camera, frame.directional_lights, frame.items, frame.particles, frame.warm_up) ==
           std::tie(frame_.camera, frame_.directional_lights, frame_.items, frame_.particles, frame_.warm_up);
  }

  // Picture and frame are stored together, as `shows` answers for the picture by comparing the
  // frame. The frame is taken by value so that the caller can move its lists in.
  void keep(Frame frame, const RenderTarget& target) {
    picture_.keep(target);
    frame_ = std::move(frame);
  }

  void put_back(const RenderTarget& target) const { (void)picture_.put_back(target); }

  // Empties the frame as well, so its item and particle lists do not outlive the picture they
  // describe.
  void release() {
    picture_.release();
    frame_ = {};
  }

 private:
  KeptPicture picture_;
  Frame frame_;
};

}  // namespace

// The renderer's side of the world's assets. The maps are keyed by the index of an asset id and
// hold what the renderer gave back for it; an index without an entry is not uploaded yet, or was
// refused.
struct WorldRenderer::Impl {
  Renderer renderer;
  std::unordered_map<AssetIndex, MeshId> meshes;
  std::unordered_map<AssetIndex, TextureId> textures;
  // Images whose conversion or upload failed. They are neither tried nor logged again until an
  // event for the image takes them out.
  std::unordered_set<AssetIndex> broken_images;
  std::unordered_map<AssetIndex, MaterialId> materials;
  std::unordered_map<AssetIndex, RawMaterial> drawn_materials;  // as last given to the renderer
  // Materials to build or rebuild. An entry stays here over several frames while an image it names
  // is still loading.
  std::unordered_set<AssetIndex> dirty_materials;
  std::vector<ExtensionId> extensions;  // renderer id per registered extension, in order
  // Starts at 0, so the first sync hands any other size to the renderer. `anisotropy` works the
  // same way.
  std::uint32_t shadow_map_size = 0;
  std::uint16_t anisotropy = 0;
  // Empty until the first sync, and so unequal to every model: the first one found is always
  // passed on.
  std::optional<LightingModel> lighting_model;
  // Something the renderer holds (a mesh, material, texture or setting) changed since the last frame
  // drawn: a frame that gathers the same items draws another picture.
  bool changed = true;
  // Declared after `renderer`, so it is destroyed first.
  KeptFrame kept;

  explicit Impl(Renderer r) : renderer(std::move(r)) {}

  // An image's GPU texture, uploading it on first use. None while it is not loaded.
  TextureId texture(World& world, asset::AssetId<asset::Image> id) {
    if (!id.is_valid()) return {};
    if (auto it = textures.find(id.index); it != textures.end()) return it->second;
    const auto* images = world.get_resource<asset::Assets<asset::Image>>();
    const asset::Image* source = images ? images->get(id) : nullptr;
    // The error of a broken image was logged when it failed; asking again each frame stays silent.
    if (!source || broken_images.contains(id.index)) return {};
    auto image = to_render_image(*source);
    auto uploaded = image ? renderer.add_texture(*image) : std::unexpected(image.error());
    if (!uploaded) {
      QV_LOG_ERROR("image {} cannot be used by the renderer: {}", id.index, uploaded.error().message);
      broken_images.insert(id.index);
      return {};
    }
    textures.emplace(id.index, *uploaded);
    // The pixels on the CPU are dropped once the GPU has them, unless the image asks to keep them.
    // This goes through the unrecorded access because an event for the image would make
    // `sync_assets` remove the texture just uploaded, with no pixels left to upload again.
    if (!source->keep_data_after_upload) {
      auto* own = world.resource_mut<asset::Assets<asset::Image>>().get_mut_unrecorded(id);
      own->data.reset();
    }
    return *uploaded;
  }

  // The length of `extensions` marks how far the registry has been read, so each extension is
  // handed over once and later registrations are picked up on the next frame.
  void sync_extensions(World& world) {
    const auto* registry = world.get_resource<MaterialExtensions>();
    if (!registry) return;
    while (extensions.size() < registry->all().size()) {
      const auto& extension = registry->all()[extensions.size()];
      changed = true;
      auto id = renderer.add_extension(extension);
      if (!id) QV_LOG_ERROR("{}", id.error().message);
      // A failed extension still takes its place with an empty id, because materials find theirs
      // by position. If the second of three fails, the third is still found at index 2.
      extensions.push_back(id ? *id : ExtensionId{});
    }
  }

  // Applies the events of the three stores in a fixed order: images come before materials, so a
  // material whose texture was dropped is marked and rebuilt within the same call.
  void sync_assets(World& world) {
    if (auto* store = world.get_resource_mut<asset::Assets<Mesh>>()) {
      for (const auto& event : store->take_events()) {
        changed = true;
        auto it = meshes.find(event.id.index);
        if (event.kind == AssetEvent<Mesh>::Kind::Removed) {
          if (it != meshes.end()) renderer.remove_mesh(it->second);
          if (it != meshes.end()) meshes.erase(it);
          continue;
        }
        const Mesh* mesh = store->get(event.id);
        // The mesh can be gone from the store by the time its event is read; there is nothing to
        // upload then.
        if (!mesh) continue;
        if (it != meshes.end()) {
          // Updating in place keeps the MeshId, so the entry in `meshes` stays right.
          if (auto ok = renderer.update_mesh(it->second, *mesh); !ok)
            QV_LOG_ERROR("mesh {}: {}", event.id.index, ok.error().message);
        } else if (auto id = renderer.add_mesh(*mesh)) {
          meshes.emplace(event.id.index, *id);
        } else {
          QV_LOG_ERROR("mesh {}: {}", event.id.index, id.error().message);
        }
      }
    }
    if (auto* store = world.get_resource_mut<asset::Assets<asset::Image>>()) {
      for (const auto& event : store->take_events()) {
        // Any event for an image, a removal included, lifts the broken mark, so the next use tries
        // the upload afresh.
        broken_images.erase(event.id.index);
        auto it = textures.find(event.id.index);
        if (it == textures.end()) continue;
        // Re-uploaded on next use; materials that use it are rebuilt to pick up the new texture.
        changed = true;
        renderer.remove_texture(it->second);
        textures.erase(it);
        // There is no record of which material uses which texture, so all of them are marked.
        // Those that come out the same are dropped again below without reaching the renderer.
        for (const auto& [index, material] : materials) dirty_materials.insert(index);
      }
    }
    if (auto* store = world.get_resource_mut<asset::Assets<Material>>()) {
      for (const auto& event : store->take_events()) {
        if (event.kind == AssetEvent<Material>::Kind::Removed) {
          if (auto it = materials.find(event.id.index); it != materials.end()) {
            changed = true;
            drawn_materials.erase(event.id.index);
            renderer.remove_material(it->second);
            materials.erase(it);
          }
          // Also done for a material that was never built, as it may still be waiting for its
          // images.
          dirty_materials.erase(event.id.index);
        } else {
          dirty_materials.insert(event.id.index);
        }
      }
    }
    const auto* store = world.get_resource<asset::Assets<Material>>();
    // An entry leaves the set when it is built, refused, unchanged or gone, and stays while it
    // waits. `erase` gives the next iterator, and `texture`, called within the loop, does not
    // touch this set, so the iterator stays valid.
    for (auto it = dirty_materials.begin(); it != dirty_materials.end();) {
      const Material* material = store ? store->get(asset::AssetId<Material>{*it}) : nullptr;
      if (!material) {
        it = dirty_materials.erase(it);
        continue;
      }
      bool waiting = false;
      auto resolve = [&](const asset::Handle<asset::Image>& handle) {
        TextureId id = texture(world, handle.id());
        // An empty id can mean no image, a broken one or one still loading, and only the last is
        // worth waiting for. The broken mark must be read after the call to `texture`, which may
        // have set it just now. A material with a broken image is built without that texture.
        if (handle.is_valid() && !id && !broken_images.contains(handle.id().index)) waiting = true;
        return id;
      };
      RawMaterial raw;
      const auto& s = material->standard;
      raw.standard = {s.base_color,           resolve(s.base_color_texture),
                      s.emissive,             resolve(s.emissive_texture),
                      s.perceptual_roughness, s.metallic,
                      resolve(s.metallic_roughness_texture), s.reflectance,
                      resolve(s.normal_map_texture),         resolve(s.occlusion_texture),
                      s.alpha_mode,           s.alpha_cutoff,
                      s.cull_mode,            s.unlit,
                      s.depth_bias,           s.uv_transform,
                      s.textures_use_uv1};
      if (material->extension) {
        // Extension values count from 1, so value 3 names `extensions[2]`. A value beyond the list
        // gives an empty id.
        std::size_t index = material->extension.value - 1;
        raw.extension = index < extensions.size() ? extensions[index] : ExtensionId{};
      }
      raw.uniform = material->uniform;
      // The loop runs to the end even when an image is missing, so the others are uploaded
      // meanwhile.
      for (std::size_t i = 0; i < raw.textures.size(); ++i) raw.textures[i] = resolve(material->textures[i]);
      // Not drawn (or kept as it was) until every image it names has loaded.
      if (waiting) {
        ++it;
        continue;
      }
      auto existing = materials.find(*it);
      // A material written again as it was (settings applied whole) draws nothing new.
      if (existing != materials.end() && drawn_materials[*it] == raw) {
        it = dirty_materials.erase(it);
        continue;
      }
      changed = true;
      drawn_materials[*it] = raw;
      if (existing != materials.end()) {
        if (auto ok = renderer.set_material(existing->second, raw); !ok)
          QV_LOG_ERROR("material {}: {}", *it, ok.error().message);
      } else if (auto id = renderer.add_material(raw)) {
        // A material the renderer refuses gets no entry here, and `extract` then leaves out the
        // items that use it.
        materials.emplace(*it, *id);
      } else {
        QV_LOG_ERROR("material {}: {}", *it, id.error().message);
      }
      // Taken out after an error too, so a refused material is logged once each time it is marked
      // and not on every frame.
      it = dirty_materials.erase(it);
    }
  }

  // Passes on only the values that differ from those last given. A missing shadow map or
  // anisotropy resource counts as its default value, while a missing Lighting leaves the last
  // model in force.
  void sync_settings(World& world) {
    std::uint32_t size = world.contains_resource<DirectionalLightShadowMap>()
                             ? world.resource<DirectionalLightShadowMap>().size
                             : DirectionalLightShadowMap{}.size;
    if (size != shadow_map_size) {
      changed = true;
      renderer.set_shadow_map_size(size);
      shadow_map_size = size;
    }
    std::uint16_t aniso = world.contains_resource<ImageAnisotropy>() ? world.resource<ImageAnisotropy>().value
                                                                     : ImageAnisotropy{}.value;
    if (aniso != anisotropy) {
      changed = true;
      renderer.set_anisotropy(aniso);
      anisotropy = aniso;
    }
    if (const auto* lighting = world.get_resource<Lighting>(); lighting && lighting->model != lighting_model) {
      changed = true;
      lighting_model = lighting->model;
      renderer.set_lighting_model(lighting->model);
    }
  }

  // An entity without InheritedVisibility counts as visible.
  static bool visible(const World& world, Entity e) {
    const InheritedVisibility* v = world.get<InheritedVisibility>(e);
    return !v || v->visible;
  }

  // Gathers the frame from a world whose assets are already in step. Gives nothing back without an
  // active camera, before any light or item is looked at.
  std::optional<Frame> extract(World& world, float time) {
    std::optional<Frame> frame;
    for (auto [e, camera, transform] : world.query<Entity, const Camera3d&, const GlobalTransform&>()) {
      if (!camera.is_active) continue;
      frame.emplace();
      FrameCamera& fc = frame->camera;
      fc.world_from_view = transform.matrix;
      fc.fov_y = camera.fov_y;
      fc.near = camera.near;
      fc.far = camera.far;
      fc.clear_color = camera.clear_color;
      fc.hdr = camera.hdr;
      fc.tonemapping = camera.tonemapping;
      fc.msaa_samples = camera.msaa_samples;
      fc.render_scale = camera.render_scale;
      fc.exposure_ev100 = camera.exposure_ev100;

      if (const auto* bloom = world.get<Bloom>(e)) fc.bloom = *bloom;
      if (const auto* sky = world.get<Skybox>(e)) {
        // The sky is left out until its image can be uploaded. The upload need not set `changed`:
        // a frame that gains a skybox already differs from the kept one.
        if (TextureId id = texture(world, sky->image.id())) fc.skybox = FrameSkybox{id, sky->brightness, sky->rotation};
      }
      if (const auto* env = world.get<EnvironmentMapLight>(e)) {
        TextureId diffuse = texture(world, env->diffuse_map.id());
        TextureId specular = texture(world, env->specular_map.id());
        // Both maps are asked for before the test, so neither upload waits for the other, but the
        // light is used only once both are there.
        if (diffuse && specular) fc.environment = FrameEnvironment{diffuse, specular, env->intensity, env->rotation};
      }
      // One camera is drawn: the first active one in query order. Later active cameras are
      // ignored.
      break;
    }
    if (!frame) return frame;
    frame->time = time;
    if (const auto* warm_up = world.get_resource<PipelineWarmUp>()) frame->warm_up = FrameWarmUp{warm_up->shadows};
    frame->covered = world.contains_resource<WorldCovered>();
    for (auto [e, light, transform] : world.query<Entity, const DirectionalLight&, const GlobalTransform&>()) {
      if (!visible(world, e)) continue;
      frame->directional_lights.push_back(FrameLight{transform.forward(), light.color, light.illuminance,
                                                     light.shadows_enabled, light.shadow_depth_bias,
                                                     light.shadow_normal_bias});
    }
    for (auto [e, mesh, material, transform] :
         world.query<Entity, const Mesh3d&, const MeshMaterial3d&, const GlobalTransform&>()) {
      const bool hidden = !visible(world, e);
      // During a warm-up hidden entities are gathered too, with their `hidden` flag set, so that
      // the renderer gets to know their meshes and materials before they appear.
      if (hidden && !frame->warm_up) continue;
      auto m = meshes.find(mesh.mesh.id().index);
      auto mat = materials.find(material.material.id().index);
      if (m == meshes.end() || mat == materials.end()) continue;  // not loaded yet
      frame->items.push_back(DrawItem{m->second, mat->second, transform.matrix, !world.has<NotShadowCaster>(e),
                                      !world.has<NotShadowReceiver>(e), world.has<OverlayLayer>(e),
                                      !world.has<NoFrustumCulling>(e), hidden});
    }
    // Particle images go through the same cache as the others, and are uploaded on first use.
    frame->particles = gather_particles(world, [&](const auto& image) { return texture(world, image.id()); });
    return frame;
  }

  // The order matters: transforms and visibility must be current before `extract` reads them,
  // extensions must be known before materials look them up, and meshes and materials must be
  // uploaded before items are matched to them. The syncing happens even when there turns out to be
  // no camera.
  std::optional<Frame> prepare(World& world, float time, Propagation propagation) {
    if (propagation == Propagation::Now) {
      propagate_transforms(world);
      propagate_visibility(world);
    }
    sync_settings(world);
    sync_extensions(world);
    sync_assets(world);
    return extract(world, time);
  }
};

WorldRenderer::WorldRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WorldRenderer::WorldRenderer(WorldRenderer&&) noexcept = default;
WorldRenderer& WorldRenderer::operator=(WorldRenderer&&) noexcept = default;
WorldRenderer::~WorldRenderer() = default;

std::expected<WorldRenderer, Error> WorldRenderer::create() {
  auto renderer = Renderer::create();
  if (!renderer) return std::unexpected(renderer.error());
  return WorldRenderer(std::make_unique<Impl>(std::move(*renderer)));
}

Renderer& WorldRenderer::renderer() { return impl_->renderer; }

FrameStats WorldRenderer::render(World& world, const RenderTarget& target, float time, Propagation propagation) {
  auto frame = impl_->prepare(world, time, propagation);
  // This path does not keep its frame, so a picture kept earlier would no longer be the last one
  // drawn.
  impl_->kept.release();
  if (!frame) return {};
  // Cleared only when a frame is drawn. Without a camera the flag stays up, and the next frame
  // still knows of the change.
  impl_->changed = false;
  return impl_->renderer.render(*frame, target);
}

std::optional<FrameStats> WorldRenderer::render_unless_still(World& world, const RenderTarget& target, float time,
                                                             Propagation propagation) {
  auto frame = impl_->prepare(world, time, propagation);
  const bool still = frame && !frame->covered && world.contains_resource<StillWorld>();
  // The kept picture goes as soon as the world moves, is covered or loses its camera, even if
  // nothing is drawn now.
  if (!still) impl_->kept.release();
  // Empty figures mean that there was nothing to draw; no figures at all, as below, mean that the
  // kept picture stands for this frame.
  if (!frame) return FrameStats{};
  if (still && !impl_->changed && impl_->kept.shows(*frame, target)) return std::nullopt;
  impl_->changed = false;
  FrameStats stats = impl_->renderer.render(*frame, target);
  // Moved only after the draw, which still reads the frame.
  if (still) impl_->kept.keep(std::move(*frame), target);
  return stats;
}

void WorldRenderer::put_back(const RenderTarget& target) const { impl_->kept.put_back(target); }

std::expected<Image, Error> WorldRenderer::render_to_image(World& world, std::uint32_t width, std::uint32_t height,
                                                           float time) {
  // Leaves `changed` and the kept picture alone: changes synced here must still make the next
  // frame to a target draw.
  auto frame = impl_->prepare(world, time, Propagation::Now);
  if (!frame) return std::unexpected(Error{"the world has no active camera"});
  return impl_->renderer.render_to_image(*frame, width, height);
}

// The remainder is taken in double and narrowed only afterwards, while the fraction is still exact
// enough: 7260.5 seconds become 60.5.
float shader_time(double elapsed_seconds) { return static_cast<float>(std::fmod(elapsed_seconds, 3600.0)); }

float shader_clock(const World& world) {
  const auto* real = world.get_resource<Time<Real>>();
  return shader_time(real ? real->elapsed_secs_f64() : 0.0);
}

namespace {

// The renderer lives beside the world; made with the first frame, when a context is current.
struct RendererSlot {
  // Shared so that draws put off until after the present can hold a weak pointer and notice when
  // the renderer is gone.
  std::shared_ptr<WorldRenderer> renderer;
  // Set when creation fails and not cleared by `render_world`, so a failed start is neither
  // repeated nor logged on each frame.
  bool failed = false;
};

// The frame loop ends right after the update that asked for it and then closes the window with
// its OpenGL context: the renderer's GPU objects go while the context is still there.
void release_renderer_on_exit(World& world) {
  const auto* exits = world.get_resource<Events<AppExit>>();
  if (!exits || exits->is_empty()) return;
  // Only the pointer is reset. Work still queued with a weak pointer finds nothing to lock and
  // returns.
  if (auto* slot = world.get_resource_mut<RendererSlot>()) slot->renderer.reset();
}

}  // namespace

// Picks the target, makes the renderer if need be and draws. A RenderSurface wins over the window;
// with neither, the target has no size and nothing is drawn.
void render_world(World& world) {
  RenderTarget target;
  if (const auto* surface = world.get_resource<RenderSurface>()) {
    target = surface->target;
  } else if (const auto* window = world.get_resource<window::WindowInfo>()) {
    target = RenderTarget{0, window->physical_width, window->physical_height};
  }
  // Frames that are not drawn ready nothing, and leave nothing for later ones to ready.
  auto undrawn = [&] {
    if (auto* figures = world.get_resource_mut<RenderStats>()) figures->last_frame.ready_pending = false;
    if (auto* still = world.get_resource_mut<window::StillPicture>()) still->world_idle = false;
  };
  // Checked before the renderer is made, so a world without anywhere to draw does not need a
  // context.
  if (target.width == 0 || target.height == 0) return undrawn();
  auto& slot = world.init_resource<RendererSlot>();
  if (slot.failed) return undrawn();
  if (!slot.renderer) {
    auto created = WorldRenderer::create();
    if (!created) {
      QV_LOG_ERROR("the renderer cannot start: {}", created.error().message);
      slot.failed = true;
      return undrawn();
    }
    slot.renderer = std::make_shared<WorldRenderer>(std::move(*created));
  }
  // Read now and not in the lambda, so a draw put off until after the present still shows the time
  // of this update.
  const float time = shader_clock(world);
  // May run after this function has returned, so target and time are captured by value and the
  // world comes in as an argument. The weak pointer keeps a queued draw from holding the
  // renderer's GPU objects past `release_renderer_on_exit`.
  auto draw = [renderer = std::weak_ptr<WorldRenderer>(slot.renderer), target, time](World& drawn) {
    const auto live = renderer.lock();
    if (!live) return;
    const std::optional<FrameStats> stats =
        live->render_unless_still(drawn, target, time, WorldRenderer::Propagation::Done);
    auto& figures = drawn.init_resource<RenderStats>();
    // A frame that was skipped reports empty figures, not those of the last one drawn.
    figures.last_frame = stats.value_or(FrameStats{});
    figures.program_builds = live->renderer().program_builds();
    figures.pipeline_first_draws = live->renderer().pipeline_first_draws();
    // Only a covered frame leaves the window's picture to others; one that drew nothing has
    // nothing to show for the next either. A still world's kept picture is laid back only when the
    // frame is painted at all.
    if (auto* still = drawn.get_resource_mut<window::StillPicture>()) {
      // True when the kept picture stands, or when a covered frame drew nothing and has nothing
      // left to ready. With 0 draw calls but `ready_pending` set it stays false, since later
      // frames still have work to do.
      still->world_idle = !stats || (drawn.contains_resource<WorldCovered>() && stats->draw_calls == 0 &&
                                     !stats->ready_pending);
      if (!stats) {
        // Stored in the world and called later, so it too holds the renderer weakly and does
        // nothing once that is gone.
        still->put_back = [renderer, target] {
          if (const auto kept = renderer.lock()) kept->put_back(target);
        };
      }
    }
  };
  // A covered world changes nothing of the picture, but a frame under a cover may compile programs
  // for as long as its readying budget lasts: drawn once the cover is on screen, it does not hold
  // the last picture before the cover up while it does. Nothing runs between this and the present
  // to change the world.
  if (auto* after = world.get_resource_mut<window::AfterPresent>(); after && world.contains_resource<WorldCovered>()) {
    // `draw` is moved away here, hence the return: it must not be called below as well.
    after->work.push_back(std::move(draw));
    return;
  }
  draw(world);
}

void RenderPlugin::build(App& app) {
  app.init_resource<asset::Assets<Mesh>>();
  app.init_resource<asset::Assets<Material>>();
  app.init_resource<asset::Assets<asset::Image>>();
  app.init_resource<DirectionalLightShadowMap>();
  app.init_resource<ImageAnisotropy>();
  app.init_resource<Lighting>();
  app.init_resource<MaterialExtensions>();
  app.init_resource<RenderStats>();
  ensure_transform_plugin(app);
  // The release runs after the drawing, so on the frame that asks to exit the renderer is not
  // dropped first and then made again by `render_world`.
  app.add_systems(Last, render_world, system(release_renderer_on_exit).after(render_world));
}

}  // namespace engine::render
