/*
 * Identifies each draw by the program and state it needs, and rations builds and first draws in
 * covered frames. Passes make a key and hand it to ready_draw, which consults drawn_pipelines and
 * takes a slot from the frame's budget. defer_build spends from the same budget, so builds and
 * draws compete for it. has_new_draws asks the same questions without spending anything.
 */
#include "engine/render/renderer_impl.hpp"

#include <algorithm>

namespace engine::render {

PipelineKey Renderer::Impl::batch_key(const Batch& batch, PassDepth depth, std::uint32_t samples) const {
  const RawMaterial& material = batch.material->material;
  const RawStandardMaterial& standard = material.standard;
  // The bias counts only as on or off, so biases of 1 and 2 share a key, while another texture id
  // makes a new one.
  return {batch.program,
          depth,
          samples,
          standard.alpha_mode,
          standard.cull_mode,
          standard.depth_bias != 0.0f,
          {standard.base_color_texture, standard.metallic_roughness_texture, standard.normal_map_texture,
           standard.occlusion_texture, standard.emissive_texture, material.textures[0], material.textures[1],
           material.textures[2], material.textures[3]}};
}

PipelineKey Renderer::Impl::particle_key(const ParticleDraw& draw, std::uint32_t samples) const {
  const AlphaMode blending = draw.blend == ParticleBlend::Additive ? AlphaMode::Add : AlphaMode::Blend;
  return {particles.program(), PassDepth::Test, samples, blending, CullMode::None, false, {draw.texture}};
}

PipelineKey Renderer::Impl::shadow_map_key() const {
  return {depth_program.id, PassDepth::ShadowMap, 1, AlphaMode::Opaque, CullMode::None, false};
}

// Tested for the same depth or nearer, not written: the state of the shading again.
PipelineKey Renderer::Impl::skybox_key(std::uint32_t samples) const {
  return {skybox_program.id, PassDepth::Equal, samples, AlphaMode::Opaque, CullMode::None, false};
}

// After an estimate of 40 ms, calls taking 4 ms each bring it to 20, 10, 5 and then 4.
void ReadyingPace::record(ReadyingClock::duration took) { estimate_ = std::max(took, estimate_ / 2); }

bool take_ready_slot(ReadyingPace& pace, ReadyingFrame& frame, ReadyingClock::time_point now,
                     ReadyingClock::duration budget) {
  if (frame.refused) return false;
  if (frame.readied > 0) {
    // Measured from start to start. With a budget of 8 ms, a second request at 5 ms whose
    // predecessor took 5 ms is refused, as 5 + 5 >= 8.
    pace.record(now - frame.last);
    if (now - frame.began + pace.estimate() >= budget) {
      frame.refused = true;
      return false;
    }
  }
  ++frame.readied;
  frame.last = now;
  return true;
}

bool Renderer::Impl::take_ready_slot(FrameContext& ctx) {
  if (!ctx.frame.covered) return true;
  const bool taken = render::take_ready_slot(readying_pace, ctx.readying, ReadyingClock::now(), ready_budget);
  ctx.stats.ready_pending = ctx.readying.refused;
  return taken;
}

bool Renderer::Impl::defer_build(FrameContext& ctx, const ProgramVariant& variant) {
  const std::uint64_t key = variant.key();
  // The order matters: a slot is spent only on a variant neither built nor failed, since
  // main_program answers both of those from its maps.
  return ctx.frame.covered && !programs.contains(key) && !failed_programs.contains(key) && !take_ready_slot(ctx);
}

bool Renderer::Impl::ready_draw(FrameContext& ctx, const PipelineKey& key) {
  // A covered frame skips what has been drawn before, at no cost in slots; an uncovered one draws
  // everything.
  if (ctx.frame.covered && (drawn_pipelines.contains(key) || !take_ready_slot(ctx))) return false;
  note_drawn(key);
  return true;
}

bool Renderer::Impl::has_new_draws(const FrameContext& ctx) const {
  auto fresh = [&](const PipelineKey& key) { return !drawn_pipelines.contains(key); };
  auto any_fresh = [&](const std::vector<Batch>& batches, PassDepth depth) {
    return std::any_of(batches.begin(), batches.end(),
                       [&](const Batch& batch) { return fresh(batch_key(batch, depth, ctx.samples)); });
  };
  if (ctx.shadow_light && !ctx.shadow_map_current && fresh(shadow_map_key())) return true;
  if (any_fresh(ctx.opaque, PassDepth::Write) || any_fresh(ctx.blended, PassDepth::Test) ||
      any_fresh(ctx.overlay_opaque, PassDepth::Write) || any_fresh(ctx.overlay_blended, PassDepth::Test))
    return true;
  if (!ctx.shadow_rects.empty() && any_fresh(ctx.shadow_redraw, PassDepth::Equal)) return true;
  if (sky_texture(ctx.frame.camera) && fresh(skybox_key(ctx.samples))) return true;
  // Without a program particle_pass draws nothing, so its draws must not count as new.
  if (!particles.program()) return false;
  return std::any_of(ctx.frame.particles.begin(), ctx.frame.particles.end(), [&](const ParticleDraw& draw) {
    return !draw.particles.empty() && fresh(particle_key(draw, ctx.samples));
  });
}

}  // namespace engine::render
