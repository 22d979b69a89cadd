#include "engine/render/renderer_impl.hpp"

#include <glm/gtc/type_ptr.hpp>

namespace engine::render {

// The batch's instances are found by its base instance rather than by moving the mesh's instance
// binding: with the binding moved between draws, llvmpipe compiled the vertex stage of each program
// once more a few frames on, for every mesh.
void Renderer::Impl::draw_instanced(const Batch& batch, FrameStats& stats) {
  glBindVertexArray(batch.mesh->vao);
  const GpuMesh::Lod& lod = batch.mesh->lods[batch.lod];
  glDrawElementsInstancedBaseInstance(GL_TRIANGLES, lod.count, GL_UNSIGNED_INT,
                                      reinterpret_cast<const void*>(lod.first * sizeof(std::uint32_t)),
                                      static_cast<GLsizei>(batch.count), static_cast<GLuint>(batch.first));
  ++stats.draw_calls;
}

void Renderer::Impl::note_drawn(const PipelineKey& key) {
  if (drawn_pipelines.insert(key).second) ++pipeline_first_draws;
}

void Renderer::Impl::draw_mesh_batches(FrameContext& ctx, const std::vector<Batch>& batches, PassDepth depth,
                                       bool counted) {
  FrameStats& stats = ctx.stats;
  GLuint current_program = 0;
  const GpuMaterial* current_material = nullptr;
  for (const auto& batch : batches) {
    if (!ready_draw(ctx, batch_key(batch, depth, ctx.samples))) continue;
    if (batch.program != current_program) {
      glUseProgram(batch.program);
      current_program = batch.program;
      current_material = nullptr;
    }
    if (batch.material != current_material) {
      bind_material(*batch.material);
      current_material = batch.material;
    }
    glProgramUniform1i(batch.program, 0, batch.mesh->flags);
    glProgramUniform1i(batch.program, 1, batch.receives_shadows ? 1 : 0);
    draw_instanced(batch, stats);
    if (!counted) continue;
    ++stats.mesh_draw_calls;
    stats.mesh_triangles += static_cast<std::uint64_t>(batch.mesh->lods[batch.lod].count / 3) * batch.count;
  }
}

const GpuTexture* Renderer::Impl::sky_texture(const FrameCamera& camera) const {
  if (!camera.skybox) return nullptr;
  auto it = textures.find(camera.skybox->cubemap.value);
  return it != textures.end() && it->second.cube ? &it->second : nullptr;
}

// Clears the main target, binds what every mesh shader reads (view, shadow map, environment), draws
// the opaque meshes and then the skybox where nothing was drawn.
void Renderer::Impl::main_pass(FrameContext& ctx) {
  const FrameCamera& camera = ctx.frame.camera;
  const GpuTexture* sky = sky_texture(camera);
  GLuint main_fbo = ctx.samples > 1 ? main.msaa_fbo : main.resolved_fbo;
  glBindFramebuffer(GL_FRAMEBUFFER, main_fbo);
  glViewport(0, 0, static_cast<GLsizei>(ctx.width), static_cast<GLsizei>(ctx.height));
  glDepthMask(GL_TRUE);
  glm::vec4 clear = camera.clear_color;
  glClearColor(clear.r, clear.g, clear.b, clear.a);
  glClearDepth(1.0);
  // The skybox writes every sample the meshes leave, so the colour needs no clearing under it.
  glClear(sky ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, view_ubo);
  glBindTextureUnit(5, ctx.shadow_light ? shadow_texture : dummy_shadow);
  glBindSampler(5, shadow_sampler);
  glBindTextureUnit(12, ctx.shadow_light ? shadow_bounds : dummy_bounds);
  glBindSampler(12, 0);
  glBindTextureUnit(6, ctx.env_diffuse ? ctx.env_diffuse->texture : black_cube);
  glBindSampler(6, ctx.env_diffuse ? ctx.env_diffuse->sampler : linear_clamp_sampler);
  glBindTextureUnit(7, ctx.env_specular ? ctx.env_specular->texture : black_cube);
  glBindSampler(7, ctx.env_specular ? ctx.env_specular->sampler : linear_clamp_sampler);

  glDepthMask(GL_TRUE);
  draw_mesh_batches(ctx, ctx.opaque, PassDepth::Write);
  if (!ctx.shadow_redraw.empty()) {
    // The same surfaces again, with lookups, only where shadows can fall: each depth test passes
    // exactly where the first drawing left that surface in front.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glEnable(GL_SCISSOR_TEST);
    for (const PixelRect& r : ctx.shadow_rects) {
      glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
      std::uint32_t before = ctx.stats.draw_calls;
      draw_mesh_batches(ctx, ctx.shadow_redraw, PassDepth::Equal, false);
      ctx.stats.shadow_redraw_calls += ctx.stats.draw_calls - before;
    }
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
  }
  glDisable(GL_POLYGON_OFFSET_FILL);

  if (sky && ready_draw(ctx, skybox_key(ctx.samples))) {
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glUseProgram(skybox_program.id);
    glm::mat4 world_from_clip = glm::inverse(ctx.clip_from_world);
    glm::mat3 skybox_from_world = glm::mat3_cast(glm::inverse(camera.skybox->rotation));
    glProgramUniformMatrix4fv(skybox_program.id, 0, 1, GL_FALSE, glm::value_ptr(world_from_clip));
    glProgramUniformMatrix3fv(skybox_program.id, 1, 1, GL_FALSE, glm::value_ptr(skybox_from_world));
    glProgramUniform1f(skybox_program.id, 2, camera.skybox->brightness * camera.exposure());
    glBindTextureUnit(0, sky->texture);
    glBindSampler(0, sky->sampler);
    draw_fullscreen(ctx.stats);
    glDepthFunc(GL_LESS);
  }
}

void Renderer::Impl::resolve_main(FrameContext& ctx) {
  if (ctx.samples <= 1) return;
  auto w = static_cast<GLint>(ctx.width), h = static_cast<GLint>(ctx.height);
  glBlitNamedFramebuffer(main.msaa_fbo, main.resolved_fbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

}  // namespace engine::render
