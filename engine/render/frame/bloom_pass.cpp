/*
 * Weighs the bloom levels and runs the passes that fill and merge them. Going down, each level
 * reads the one before it, starting from the resolved picture; going up, each is blended into its
 * larger neighbour. The whole chain must be filled before the way up starts. What remains is the
 * result in level 0 and its weight in ctx.bloom_composite.
 */
#include "engine/render/renderer_impl.hpp"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {

// `x` runs from 0 at the largest level to 1 at the smallest. With a high-pass frequency of 0.5, x
// = 0.75 halves the weight and x = 1 removes it.
float bloom_weight(const BloomSettings& bloom, float level, float last_level) {
  float x = last_level > 0.0f ? level / last_level : 0.0f;
  // Kept below 1 because the exponent divides by 1 - curvature.
  float curvature = std::min(bloom.low_frequency_boost_curvature, 0.999f);
  float boost = bloom.low_frequency_boost * (1.0f - std::pow(1.0f - x, 1.0f / (1.0f - curvature)));
  if (bloom.energy_conserving) boost *= 1.0f - bloom.intensity;
  float hp = std::max(bloom.high_pass_frequency, 1e-4f);
  float high_pass = 1.0f - std::clamp((x - hp) / hp, 0.0f, 1.0f);
  return std::clamp((bloom.intensity + boost) * high_pass, 0.0f, 1.0f);
}

}  // namespace

// Downsamples the resolved picture into a chain of ever smaller levels, then blurs each level up
// into the next larger one. The largest level is blended into the picture by the tone-mapping pass,
// which saves a full-resolution pass here.
void Renderer::Impl::bloom_pass(FrameContext& ctx) {
  const FrameCamera& camera = ctx.frame.camera;
  if (!camera.bloom || !camera.hdr || !bloom_programs()) {
    release_bloom();  // turned off: its chain is made again when it is turned back on
    return;
  }
  const BloomSettings& bloom = *camera.bloom;
  ensure_bloom(ctx.width, ctx.height, bloom.max_mip_dimension);
  float knee = bloom.threshold * bloom.threshold_softness;
  glProgramUniform4f(downsample_first_program.id, 2, bloom.threshold, knee, bloom.threshold > 0.0f ? 1.0f : 0.0f,
                     0.0f);
  for (std::size_t i = 0; i < bloom_levels.size(); ++i) {
    GLuint program = i == 0 ? downsample_first_program.id : downsample_program.id;
    // The program changes only at levels 0 and 1; later levels reuse the bound one.
    if (i < 2) glUseProgram(program);
    GLuint source = i == 0 ? main.resolved : bloom_levels[i - 1].texture;
    std::uint32_t sw = i == 0 ? ctx.width : bloom_levels[i - 1].width;
    std::uint32_t sh = i == 0 ? ctx.height : bloom_levels[i - 1].height;
    glBindFramebuffer(GL_FRAMEBUFFER, bloom_levels[i].fbo);
    glViewport(0, 0, static_cast<GLsizei>(bloom_levels[i].width), static_cast<GLsizei>(bloom_levels[i].height));
    glBindTextureUnit(0, source);
    glBindSampler(0, linear_clamp_sampler);
    glProgramUniform2f(program, 0, 1.0f / sw, 1.0f / sh);
    draw_fullscreen(ctx.stats);
  }
  glUseProgram(upsample_program.id);
  glEnable(GL_BLEND);
  // At weight 0.25, energy conserving gives a quarter source plus three quarters target; otherwise
  // the target stays whole and the quarter is added.
  glBlendFunc(GL_CONSTANT_COLOR, bloom.energy_conserving ? GL_ONE_MINUS_CONSTANT_COLOR : GL_ONE);
  float last = static_cast<float>(bloom_levels.size() - 1);
  for (std::size_t i = bloom_levels.size() - 1; i > 0; --i) {
    const BloomLevel& source = bloom_levels[i];
    glBindFramebuffer(GL_FRAMEBUFFER, bloom_levels[i - 1].fbo);
    glViewport(0, 0, static_cast<GLsizei>(bloom_levels[i - 1].width), static_cast<GLsizei>(bloom_levels[i - 1].height));
    float weight = bloom_weight(bloom, static_cast<float>(i), last);
    glBlendColor(weight, weight, weight, 1.0f);
    glBindTextureUnit(0, source.texture);
    glBindSampler(0, linear_clamp_sampler);
    glProgramUniform2f(upsample_program.id, 0, 1.0f / source.width, 1.0f / source.height);
    draw_fullscreen(ctx.stats);
  }
  ctx.bloom_composite = bloom_weight(bloom, 0.0f, last);
  // Blending is switched off again so it does not carry over into later draws.
  glDisable(GL_BLEND);
}

}  // namespace engine::render
