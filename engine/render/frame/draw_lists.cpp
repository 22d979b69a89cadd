#include "engine/render/renderer_impl.hpp"

#include "engine/log/log.hpp"
#include "engine/render/frame/shadow_reach.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace engine::render {

namespace {

Aabb transform_aabb(const Aabb& box, const glm::mat4& m) {
  glm::vec3 center = glm::vec3(m * glm::vec4(box.center, 1.0f));
  glm::mat3 abs_m(glm::abs(glm::vec3(m[0])), glm::abs(glm::vec3(m[1])), glm::abs(glm::vec3(m[2])));
  return {center, abs_m * box.half_extents};
}

// Planes of the view frustum as (normal, distance), normals pointing inwards.
std::array<glm::vec4, 6> frustum_planes(const glm::mat4& m) {
  glm::mat4 t = glm::transpose(m);
  std::array<glm::vec4, 6> planes = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
  for (auto& p : planes) p /= glm::length(glm::vec3(p));
  return planes;
}

bool outside_frustum(const std::array<glm::vec4, 6>& planes, const Aabb& box) {
  for (const auto& p : planes) {
    glm::vec3 n(p);
    float r = glm::dot(box.half_extents, glm::abs(n));
    if (glm::dot(n, box.center) + p.w < -r) return true;
  }
  return false;
}

InstanceData instance_of(const glm::mat4& world) {
  glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(world)));
  return {world, {glm::vec4(normal[0], 0.0f), glm::vec4(normal[1], 0.0f), glm::vec4(normal[2], 0.0f)}};
}

bool is_blended(AlphaMode mode) {
  return mode == AlphaMode::Blend || mode == AlphaMode::Premultiplied || mode == AlphaMode::Add ||
         mode == AlphaMode::Multiply;
}

// A coarser level is drawn where its error stays within this fraction of a pixel (of a texel in
// the shadow map): silhouettes move by less, and the shading follows the same vertex normals.
constexpr float lod_tolerance = 0.25f;

// At most this many rectangles of the picture are shaded a second time for shadows.
constexpr std::size_t max_shadow_rects = 8;

// The coarsest level whose error, at the item's scale, stays within `tolerance` world units.
std::uint32_t pick_lod(const GpuMesh& mesh, const glm::mat4& world_from_local, float tolerance) {
  float scale = std::max({glm::length(glm::vec3(world_from_local[0])), glm::length(glm::vec3(world_from_local[1])),
                          glm::length(glm::vec3(world_from_local[2]))});
  for (auto level = mesh.lods.size(); level-- > 1;)
    if (mesh.lods[level].error * scale <= tolerance) return static_cast<std::uint32_t>(level);
  return 0;
}

}  // namespace

// Sizes the main pass, builds the view block and sorts what is drawn into the passes' batches.
void Renderer::Impl::prepare_frame(FrameContext& ctx) {
  const Frame& frame = ctx.frame;
  const RenderTarget& target = ctx.target;
  const FrameCamera& camera = frame.camera;
  FrameStats& stats = ctx.stats;

  std::uint32_t samples = std::clamp<std::uint32_t>(camera.msaa_samples, 1, 8);
  if (samples > static_cast<std::uint32_t>(max_samples)) {
    if (!warned_samples) {
      QV_LOG_WARN("MSAA {}x is not available here; using {}x", samples, max_samples);
      warned_samples = true;
    }
    samples = static_cast<std::uint32_t>(max_samples);
  }
  // A covered frame's picture is never seen: the smallest scale serves its draws.
  float scale = ctx.frame.covered ? 0.05f : std::clamp(camera.render_scale, 0.05f, 4.0f);
  auto width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(target.width * scale)));
  auto height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(target.height * scale)));
  // A frame without meshes or particles, such as a loading screen, has no edge for multisampling to
  // smooth: the clear colour or the sky is the same picture single-sampled. It is drawn so, into
  // targets already made at any sample count (without a depth buffer, a test passes), so the first
  // frame does not wait for multisampled targets and none are given back between one game and the
  // next.
  if (frame.items.empty() && frame.particles.empty()) {
    samples = 1;
    if (main.width != width || main.height != height || !main.resolved) ensure_main_targets(width, height, samples);
  } else {
    ensure_main_targets(width, height, samples);
  }
  ctx.width = width;
  ctx.height = height;
  ctx.samples = samples;

  glm::mat4 view_from_world = glm::inverse(camera.world_from_view);
  float aspect = static_cast<float>(target.width) / static_cast<float>(target.height);
  glm::mat4 clip_from_view = glm::perspective(camera.fov_y, aspect, camera.near, camera.far);
  glm::mat4 clip_from_world = clip_from_view * view_from_world;
  ctx.clip_from_world = clip_from_world;
  glm::vec3 camera_position = glm::vec3(camera.world_from_view[3]);
  auto planes = frustum_planes(clip_from_world);
  // Pixels of the main pass per world unit, one unit away from the camera.
  float pixels_per_unit = static_cast<float>(height) / (2.0f * std::tan(camera.fov_y * 0.5f));
  glm::mat4 overlay_clip_from_view = glm::perspective(camera.fov_y, aspect, overlay_near, camera.far);
  glm::mat4 overlay_clip_from_world = overlay_clip_from_view * view_from_world;
  auto overlay_planes = frustum_planes(overlay_clip_from_world);

  // Gather what exists and what the camera sees; the shadow pass also needs what it does not see.
  // The overlay layer is gathered apart: it takes no part in shadows. A covered warm-up frame shows
  // nothing and takes what it does not see too: a program's first draw in a pass is what readies it
  // for that pass (and a covered frame draws nothing else, see readying.cpp).
  const bool draw_all = frame.warm_up && frame.covered;
  std::vector<Visible> visible;
  std::vector<Visible> overlay;
  std::vector<Visible> casters;
  visible.reserve(frame.items.size());
  std::optional<Aabb> scene_bounds;
  for (const auto& item : frame.items) {
    if (item.hidden && !draw_all) continue;
    auto mesh_it = meshes.find(item.mesh.value);
    auto material_it = materials.find(item.material.value);
    if (mesh_it == meshes.end() || material_it == materials.end()) {
      std::uint32_t missing = mesh_it == meshes.end() ? item.mesh.value : item.material.value;
      if (reported_missing.insert(missing).second)
        QV_LOG_WARN("draw item skipped: {} {} does not exist", mesh_it == meshes.end() ? "mesh" : "material", missing);
      continue;
    }
    Visible v{&item, &mesh_it->second, &material_it->second, 0.0f, std::nullopt, false, 0};
    if (v.mesh->aabb) v.world_box = transform_aabb(*v.mesh->aabb, item.world_from_local);
    if (item.overlay) {
      if (!draw_all && item.frustum_culled && v.world_box && outside_frustum(overlay_planes, *v.world_box)) continue;
      v.distance = glm::length(glm::vec3(item.world_from_local[3]) - camera_position);
      overlay.push_back(v);
      continue;
    }
    const std::optional<Aabb>& world_box = v.world_box;
    if (world_box) {
      glm::vec3 lo = world_box->min(), hi = world_box->max();
      if (scene_bounds) {
        lo = glm::min(lo, scene_bounds->min());
        hi = glm::max(hi, scene_bounds->max());
      }
      scene_bounds = Aabb::from_min_max(lo, hi);
    }
    if (item.casts_shadows && !is_blended(v.material->material.standard.alpha_mode)) casters.push_back(v);
    if (!draw_all && item.frustum_culled && world_box && outside_frustum(planes, *world_box)) continue;
    v.distance = glm::length(glm::vec3(item.world_from_local[3]) - camera_position);
    if (v.mesh->lods.size() > 1) {
      float nearest = world_box ? glm::length(world_box->center - camera_position) - glm::length(world_box->half_extents)
                                : v.distance;
      nearest = std::max(nearest, camera.near);
      v.lod = pick_lod(*v.mesh, item.world_from_local, lod_tolerance * nearest / pixels_per_unit);
    }
    visible.push_back(v);
  }
  stats.visible_items = static_cast<std::uint32_t>(visible.size() + overlay.size());

  // Shadowed light: an orthographic view around everything drawn, so off-screen casters still count.
  ViewBlock& block = ctx.view;
  const FrameLight*& shadow_light = ctx.shadow_light;
  int light_count = 0;
  for (const auto& light : frame.directional_lights) {
    if (light_count == max_lights) break;
    glm::vec3 dir = glm::length(light.direction) > 0 ? glm::normalize(light.direction) : glm::vec3(0, -1, 0);
    bool takes_map = light.shadows && !shadow_light && scene_bounds.has_value() && shadow_programs();
    if (takes_map) shadow_light = &light;
    block.light_direction[light_count] = glm::vec4(-dir, takes_map ? 1.0f : 0.0f);
    block.light_color[light_count] = glm::vec4(light.color * light.illuminance, 0.0f);
    ++light_count;
  }
  block.light_count = light_count;
  // The map goes once no light asks for shadows (they were turned off); a frame that merely has
  // nothing to cast them keeps it.
  if (std::none_of(frame.directional_lights.begin(), frame.directional_lights.end(),
                   [](const FrameLight& light) { return light.shadows; }))
    release_shadow_map();
  if (shadow_light) {
    ensure_shadow_map();
    glm::vec3 dir = glm::normalize(shadow_light->direction);
    float radius = std::max(glm::length(scene_bounds->half_extents), 0.01f);
    glm::vec3 center = scene_bounds->center;
    glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    glm::mat4 light_view = glm::lookAt(center - dir * radius * 2.0f, center, up);
    glm::mat4 light_proj = glm::ortho(-radius, radius, -radius, radius, radius * 0.5f, radius * 3.5f);
    block.light_clip_from_world = light_proj * light_view;
    float world_texel = 2.0f * radius / static_cast<float>(shadow_size);
    block.has_shadow_map = 1;
    block.shadow_texel_size = 1.0f / static_cast<float>(shadow_size);
    block.shadow_normal_bias = shadow_light->shadow_normal_bias * world_texel;
    block.shadow_depth_bias = shadow_light->shadow_depth_bias / (radius * 3.0f);
    // Receivers out of every caster's reach are drawn without shadow lookups. The map spans 4
    // radii in depth; the filter reads two texels around the looked-up point, one more covers
    // the rasterised edge of a caster.
    float reach_margin = std::abs(block.shadow_normal_bias) + 3.0f * world_texel;
    ShadowReach reach(dir, 4.0f * radius, reach_margin);
    for (const auto& c : casters) reach.add_caster(c.world_box);
    for (auto& c : casters) c.lod = pick_lod(*c.mesh, c.item->world_from_local, lod_tolerance * world_texel);
    for (auto& v : visible) v.shadowed = v.item->receives_shadows && reach.reaches(v.world_box);

    // Where on screen the shadows can fall. When that is a small part of the picture, receivers
    // outside it need no lookups, and large receivers (the room) are drawn without them and shaded
    // again inside it, rather than paying for lookups over all of their pixels.
    bool bounded = std::all_of(casters.begin(), casters.end(), [](const Visible& c) { return c.world_box.has_value(); });
    if (bounded) {
      auto w = static_cast<int>(width), h = static_cast<int>(height);
      std::vector<PixelRect> footprints;
      for (const auto& c : casters)
        if (auto r = shadow_footprint(*c.world_box, dir, *scene_bounds, reach_margin, clip_from_world, w, h))
          footprints.push_back(*r);
      footprints = merge_rects(std::move(footprints), max_shadow_rects);
      long long covered = 0;
      for (const auto& r : footprints) covered += r.area();
      if (2 * covered <= static_cast<long long>(w) * h) {
        for (auto& v : visible) {
          if (!v.shadowed || !v.world_box) continue;
          auto rect = screen_rect(*v.world_box, clip_from_world, w, h);
          bool meets = rect && std::any_of(footprints.begin(), footprints.end(),
                                           [&](const PixelRect& r) { return overlaps(r, *rect); });
          if (!meets)
            v.shadowed = false;
          else if (rect->area() > covered)
            v.shadow_redraw = true;
        }
        ctx.shadow_rects = std::move(footprints);
      }
    }
  }
  block.clip_from_world = clip_from_world;
  block.view_from_world = view_from_world;
  block.clip_from_view = clip_from_view;
  block.camera_position = glm::vec4(camera_position, 1.0f);
  block.time = frame.time;
  block.exposure = camera.exposure();
  const GpuTexture*& env_diffuse = ctx.env_diffuse;
  const GpuTexture*& env_specular = ctx.env_specular;
  if (camera.environment) {
    auto d = textures.find(camera.environment->diffuse.value);
    auto s = textures.find(camera.environment->specular.value);
    if (d != textures.end() && s != textures.end() && d->second.cube && s->second.cube) {
      env_diffuse = &d->second;
      env_specular = &s->second;
      block.has_environment = 1;
      block.environment_intensity = camera.environment->intensity;
      block.environment_specular_levels = static_cast<float>(s->second.levels);
      block.environment_from_world = glm::mat4_cast(glm::inverse(camera.environment->rotation));
    }
  }
  if (!uploaded_view || std::memcmp(&*uploaded_view, &block, sizeof block) != 0) {
    glNamedBufferSubData(view_ubo, 0, sizeof block, &block);
    uploaded_view = block;
  }
  if (!overlay.empty()) {
    ViewBlock& overlay_block = ctx.overlay_view;
    overlay_block = block;
    overlay_block.clip_from_world = overlay_clip_from_world;
    overlay_block.clip_from_view = overlay_clip_from_view;
    if (!uploaded_overlay_view || std::memcmp(&*uploaded_overlay_view, &overlay_block, sizeof overlay_block) != 0) {
      glNamedBufferSubData(overlay_view_ubo, 0, sizeof overlay_block, &overlay_block);
      uploaded_overlay_view = overlay_block;
    }
  }

  auto variant_for = [&](const GpuMaterial& material, const GpuMesh& mesh, bool mask, bool shadowed) {
    return ProgramVariant{material.material.extension, mask, texture_flags(material, mesh), shadowed,
                          env_diffuse != nullptr, shader_anisotropy(material)};
  };
  auto variant_of = [&](const Visible& v, bool mask, bool shadowed) {
    return variant_for(*v.material, *v.mesh, mask, shadowed);
  };
  // A variant that does not build is logged as it fails, once: it is not built again.
  auto program_for = [&](const ProgramVariant& variant) {
    const bool known = failed_programs.contains(variant.key());
    auto program = main_program(variant);
    if (!program && !known) QV_LOG_ERROR("{}", program.error().message);
    return program;
  };
  if (frame.warm_up) {
    // The variants the batches below may pick for an item: blended ones never mask, and only
    // world items that receive shadows are ever drawn with lookups.
    for (const auto& item : frame.items) {
      auto mesh_it = meshes.find(item.mesh.value);
      auto material_it = materials.find(item.material.value);
      if (mesh_it == meshes.end() || material_it == materials.end()) continue;
      const GpuMaterial& material = material_it->second;
      bool mask = material.material.standard.alpha_mode == AlphaMode::Mask;
      bool lookups = frame.warm_up->shadows && item.receives_shadows && !item.overlay;
      for (bool shadowed : {false, true}) {
        if (shadowed && !lookups) continue;
        const ProgramVariant variant = variant_for(material, mesh_it->second, mask, shadowed);
        if (!defer_build(ctx, variant)) program_for(variant);
      }
    }
  }
  // Identical mesh + material pairs become one instanced draw; blended items are sorted back to
  // front and drawn one by one so they blend in order.
  std::vector<InstanceData>& instances = ctx.instances;
  std::vector<Batch>&opaque = ctx.opaque, &blended = ctx.blended, &shadow_batches = ctx.shadow_batches;
  {
    auto add_batches = [&](const std::vector<Visible>& list, std::vector<Batch>& solid_batches,
                           std::vector<Batch>& blended_batches) {
      std::vector<const Visible*> solid;
      for (const auto& v : list) {
        if (is_blended(v.material->material.standard.alpha_mode)) continue;
        solid.push_back(&v);
      }
      auto key = [](const Visible* v) {
        return std::tuple(v->material->material.extension.value, v->material, v->mesh, v->lod, v->shadowed,
                          v->shadow_redraw);
      };
      std::stable_sort(solid.begin(), solid.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
      for (const Visible* v : solid) {
        bool mask = v->material->material.standard.alpha_mode == AlphaMode::Mask;
        bool lookups = v->shadowed && !v->shadow_redraw;
        if (defer_build(ctx, variant_of(*v, mask, lookups)) ||
            (v->shadow_redraw && defer_build(ctx, variant_of(*v, mask, true))))
          continue;
        auto program = program_for(variant_of(*v, mask, lookups));
        auto redraw = v->shadow_redraw ? program_for(variant_of(*v, mask, true)) : std::expected<GLuint, Error>(0u);
        if (!program || !redraw) continue;
        if (!solid_batches.empty() && solid_batches.back().mesh == v->mesh && solid_batches.back().lod == v->lod &&
            solid_batches.back().material == v->material && solid_batches.back().receives_shadows == lookups &&
            solid_batches.back().redraw_program == *redraw) {
          ++solid_batches.back().count;
        } else {
          solid_batches.push_back({v->mesh, v->lod, v->material, *program, lookups, instances.size(), 1, *redraw});
        }
        instances.push_back(instance_of(v->item->world_from_local));
      }
      std::vector<const Visible*> translucent;
      for (const auto& v : list)
        if (is_blended(v.material->material.standard.alpha_mode)) translucent.push_back(&v);
      std::stable_sort(translucent.begin(), translucent.end(),
                       [](auto* a, auto* b) { return a->distance > b->distance; });
      for (const Visible* v : translucent) {
        if (defer_build(ctx, variant_of(*v, false, v->shadowed))) continue;
        auto program = program_for(variant_of(*v, false, v->shadowed));
        if (!program) continue;
        blended_batches.push_back({v->mesh, v->lod, v->material, *program, v->shadowed, instances.size(), 1});
        instances.push_back(instance_of(v->item->world_from_local));
      }
      // Each item that may be drawn with shadow lookups is drawn once more with the variant not
      // drawn above, in its own pass, so that a light or a turn of the view later readies nothing.
      if (!draw_all || !frame.warm_up->shadows) return;
      for (const auto& v : list) {
        if (!v.item->receives_shadows || v.item->overlay) continue;
        const AlphaMode mode = v.material->material.standard.alpha_mode;
        const bool blended = is_blended(mode);
        const bool drawn_with_lookups = v.shadowed && (blended || !v.shadow_redraw);
        const ProgramVariant variant = variant_of(v, !blended && mode == AlphaMode::Mask, !drawn_with_lookups);
        if (defer_build(ctx, variant)) continue;
        auto program = program_for(variant);
        if (!program) continue;
        const std::size_t instance = instances.size();
        (blended ? blended_batches : solid_batches)
            .push_back({v.mesh, v.lod, v.material, *program, !drawn_with_lookups, instance, 1});
        instances.push_back(instance_of(v.item->world_from_local));
        // A solid receiver may later be drawn without lookups and shaded again where shadows fall
        // (a floor under the targets of play), whatever shadows this view has: that pass too.
        if (blended) continue;
        const ProgramVariant shadowed = variant_of(v, mode == AlphaMode::Mask, true);
        if (defer_build(ctx, shadowed)) continue;
        if (auto again = program_for(shadowed))
          ctx.shadow_redraw.push_back({v.mesh, v.lod, v.material, *again, true, instance, 1});
      }
    };
    add_batches(visible, opaque, blended);
    for (const Batch& b : opaque) {
      if (b.redraw_program == 0) continue;
      Batch again = b;
      again.program = b.redraw_program;
      again.receives_shadows = true;
      ctx.shadow_redraw.push_back(again);
    }
    add_batches(overlay, ctx.overlay_opaque, ctx.overlay_blended);
    // Nothing of a covered picture shows: the shading again covers all of it.
    if (draw_all && !ctx.shadow_redraw.empty())
      ctx.shadow_rects = {{0, 0, static_cast<int>(width), static_cast<int>(height)}};
    if (shadow_light) {
      std::stable_sort(casters.begin(), casters.end(),
                       [](const Visible& a, const Visible& b) { return std::tie(a.mesh, a.lod) < std::tie(b.mesh, b.lod); });
      for (const auto& v : casters) {
        if (!shadow_batches.empty() && shadow_batches.back().mesh == v.mesh && shadow_batches.back().lod == v.lod)
          ++shadow_batches.back().count;
        else
          shadow_batches.push_back({v.mesh, v.lod, nullptr, depth_program.id, false, instances.size(), 1});
        instances.push_back(instance_of(v.item->world_from_local));
      }
      std::vector<std::pair<std::uint64_t, glm::mat4>> drawn;
      drawn.reserve(casters.size());
      for (const auto& v : casters) drawn.emplace_back(v.mesh->upload_serial, v.item->world_from_local);
      ctx.shadow_map_current = shadow_content.valid && shadow_content.casters == drawn &&
                               shadow_content.light_clip_from_world == block.light_clip_from_world;
      if (!ctx.shadow_map_current) {
        shadow_content.casters = std::move(drawn);
        shadow_content.light_clip_from_world = block.light_clip_from_world;
        shadow_content.valid = true;
      }
    }
  }
  // An empty list's data() may be null, which memcmp must not see even for zero bytes.
  bool same = instances.size() <= uploaded_instances.size() &&
              (instances.empty() ||
               std::memcmp(instances.data(), uploaded_instances.data(), instances.size() * sizeof(InstanceData)) == 0);
  if (!same) {
    ensure_instance_capacity(instances.size());
    glNamedBufferSubData(instance_buffer, 0, static_cast<GLsizeiptr>(instances.size() * sizeof(InstanceData)),
                         instances.data());
    uploaded_instances = instances;
  }
}

}  // namespace engine::render
