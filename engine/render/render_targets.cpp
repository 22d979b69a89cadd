/*
 * Creates, resizes and frees the renderer's GPU storage: the instance buffer, the main colour and
 * depth targets, the bloom chain and the shadow map with its two reduced textures. Each ensure
 * function compares the request with what is allocated and returns at once on a match, so it can
 * be called every frame; otherwise it replaces the objects, and their old contents are lost.
 * Texture storage made with glTextureStorage2D is immutable, which is why a change of size means
 * new objects. The functions share the state held in Renderer::Impl and need a current GL context.
 */
#include "engine/render/renderer_impl.hpp"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {

// The picture before tone mapping: three float channels in 32 bits, half the size of RGBA16F. No
// pass reads its alpha, and 6 (blue 5) bits of mantissa stay well under what the 8-bit output shows.
constexpr GLenum hdr_format = GL_R11F_G11F_B10F;
// The bloom chain stays at 16 bits a channel: its passes read each texel many times, and the
// software rasteriser unpacks the packed format at a cost that shows in the frame rate, for
// little memory (the chain starts at half the picture's size).
constexpr GLenum bloom_format = GL_RGBA16F;

}  // namespace

// Growing discards the old contents, so this has to run before the instances are written, not
// between writes.
void Renderer::Impl::ensure_instance_capacity(std::size_t count) {
  if (count <= instance_capacity) return;
  // Doubling keeps reallocations rare: from 256, a request for 300 gives 512, while 600 gives
  // exactly 600.
  std::size_t capacity = std::max<std::size_t>(count, instance_capacity * 2);
  capacity = std::max<std::size_t>(capacity, 256);
  glDeleteBuffers(1, &instance_buffer);
  glCreateBuffers(1, &instance_buffer);
  glNamedBufferData(instance_buffer, static_cast<GLsizeiptr>(capacity * sizeof(InstanceData)), nullptr, GL_STREAM_DRAW);
  instance_capacity = capacity;
  // A vertex array refers to the buffer object attached to it, so every mesh must be pointed at
  // the new one or it would go on using the deleted buffer.
  for (auto& [id, mesh] : meshes) glVertexArrayVertexBuffer(mesh.vao, 8, instance_buffer, 0, sizeof(InstanceData));
}

void Renderer::Impl::release_main_targets() {
  glDeleteFramebuffers(1, &main.msaa_fbo);
  glDeleteFramebuffers(1, &main.resolved_fbo);
  glDeleteRenderbuffers(1, &main.msaa_color);
  glDeleteRenderbuffers(1, &main.depth);
  glDeleteTextures(1, &main.resolved);
  // Clears the recorded size along with the names, so the next ensure_main_targets() rebuilds
  // instead of matching stale values.
  main = {};
}

void Renderer::Impl::ensure_main_targets(std::uint32_t width, std::uint32_t height, std::uint32_t samples) {
  if (main.width == width && main.height == height && main.samples == samples && main.resolved) return;
  release_main_targets();
  main.width = width;
  main.height = height;
  main.samples = samples;
  auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
  glCreateTextures(GL_TEXTURE_2D, 1, &main.resolved);
  glTextureStorage2D(main.resolved, 1, hdr_format, w, h);
  glCreateFramebuffers(1, &main.resolved_fbo);
  glNamedFramebufferTexture(main.resolved_fbo, GL_COLOR_ATTACHMENT0, main.resolved, 0);
  glCreateRenderbuffers(1, &main.depth);
  // With multisampling, colour and depth share one sample count, as a complete framebuffer
  // requires, and sit on msaa_fbo, leaving resolved_fbo with colour only. Without it there is no
  // msaa_fbo, and the depth buffer is attached to resolved_fbo itself.
  if (samples > 1) {
    glNamedRenderbufferStorageMultisample(main.depth, static_cast<GLsizei>(samples), GL_DEPTH_COMPONENT32F, w, h);
    glCreateRenderbuffers(1, &main.msaa_color);
    glNamedRenderbufferStorageMultisample(main.msaa_color, static_cast<GLsizei>(samples), hdr_format, w, h);
    glCreateFramebuffers(1, &main.msaa_fbo);
    glNamedFramebufferRenderbuffer(main.msaa_fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, main.msaa_color);
    glNamedFramebufferRenderbuffer(main.msaa_fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, main.depth);
  } else {
    glNamedRenderbufferStorage(main.depth, GL_DEPTH_COMPONENT32F, w, h);
    glNamedFramebufferRenderbuffer(main.resolved_fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, main.depth);
  }
}

void Renderer::Impl::release_bloom() {
  for (auto& level : bloom_levels) {
    glDeleteFramebuffers(1, &level.fbo);
    glDeleteTextures(1, &level.texture);
  }
  bloom_levels.clear();
}

void Renderer::Impl::ensure_bloom(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension) {
  // The first level is at most half the picture, and smaller if its longer side would exceed
  // max_dimension, which counts as at least 2. For 1920x1080 and a limit of 512 the scale is
  // 512/1920, giving 512x288.
  float scale = std::min(0.5f, static_cast<float>(std::max<std::uint32_t>(max_dimension, 2)) /
                                   static_cast<float>(std::max(width, height)));
  auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(width * scale)));
  auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(height * scale)));
  // Comparing the first level is enough, since the sizes of all the others follow from it by
  // halving.
  if (!bloom_levels.empty() && bloom_levels[0].width == w && bloom_levels[0].height == h) return;
  release_bloom();
  while (bloom_levels.size() < 8) {
    BloomLevel level;
    level.width = w;
    level.height = h;
    glCreateTextures(GL_TEXTURE_2D, 1, &level.texture);
    glTextureStorage2D(level.texture, 1, bloom_format, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glCreateFramebuffers(1, &level.fbo);
    glNamedFramebufferTexture(level.fbo, GL_COLOR_ATTACHMENT0, level.texture, 0);
    bloom_levels.push_back(level);
    // Ends the chain once the shorter side is 2 or less, or at eight levels. From 512x288 the
    // halving runs 256x144, 128x72 and so on to 4x2, the eighth.
    if (std::min(w, h) <= 2) break;
    w = std::max<std::uint32_t>(1, w / 2);
    h = std::max<std::uint32_t>(1, h / 2);
  }
}

void Renderer::Impl::release_shadow_map() {
  // The shadow texture stands for the whole set, because ensure_shadow_map() creates all six
  // objects together.
  if (!shadow_texture) return;
  glDeleteTextures(1, &shadow_texture);
  glDeleteFramebuffers(1, &shadow_fbo);
  for (GLuint* object : {&shadow_blocks, &shadow_bounds}) glDeleteTextures(1, object);
  for (GLuint* object : {&shadow_blocks_fbo, &shadow_bounds_fbo}) glDeleteFramebuffers(1, object);
  shadow_texture = shadow_fbo = shadow_blocks = shadow_blocks_fbo = shadow_bounds = shadow_bounds_fbo = 0;
  allocated_shadow_size = 0;
  shadow_content.valid = false;
}

void Renderer::Impl::ensure_shadow_map() {
  if (allocated_shadow_size == shadow_size && shadow_texture) return;
  // On the first call the names are 0 and GL ignores the deletes.
  glDeleteTextures(1, &shadow_texture);
  glDeleteFramebuffers(1, &shadow_fbo);
  glCreateTextures(GL_TEXTURE_2D, 1, &shadow_texture);
  glTextureStorage2D(shadow_texture, 1, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(shadow_size),
                     static_cast<GLsizei>(shadow_size));
  glCreateFramebuffers(1, &shadow_fbo);
  glNamedFramebufferTexture(shadow_fbo, GL_DEPTH_ATTACHMENT, shadow_texture, 0);
  // There is no colour attachment, so colour output is switched off for this framebuffer.
  glNamedFramebufferDrawBuffer(shadow_fbo, GL_NONE);
  allocated_shadow_size = shadow_size;
  // The new texture holds no rendered depth yet, so whatever was recorded about the old one no
  // longer applies.
  shadow_content.valid = false;

  // A quarter of the shadow map on each side, rounded up so that a partial block at the edge still
  // gets a texel: 2048 gives 512, 2049 gives 513.
  shadow_bounds_size = (shadow_size + 3) / 4;
  auto n = static_cast<GLsizei>(shadow_bounds_size);
  // The pairs hold pointers to the members, so the names created in the loop are stored back in
  // them.
  for (auto [texture, fbo] : {std::pair{&shadow_blocks, &shadow_blocks_fbo}, std::pair{&shadow_bounds, &shadow_bounds_fbo}}) {
    glDeleteTextures(1, texture);
    glDeleteFramebuffers(1, fbo);
    glCreateTextures(GL_TEXTURE_2D, 1, texture);
    glTextureStorage2D(*texture, 1, GL_RG32F, n, n);
    glCreateFramebuffers(1, fbo);
    glNamedFramebufferTexture(*fbo, GL_COLOR_ATTACHMENT0, *texture, 0);
  }
}

// The core profile needs a vertex array bound even when no attribute is read. The caller binds the
// program and target first, and its vertex shader has to derive the three corners from
// gl_VertexID.
void Renderer::Impl::draw_fullscreen(FrameStats& stats) {
  glBindVertexArray(empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++stats.draw_calls;
}

}  // namespace engine::render
