/*
 * Declares the GLSL text of the renderer's passes as C strings defined in a single source and
 * shared by everything that includes this. Both text and pointer are const. The `extern` is needed
 * because a const at namespace scope would otherwise be private to each source.
 */
#pragma once

// GLSL of the renderer's own passes; only the renderer's own sources include this.
namespace engine::render::shaders {

extern const char* const view_block;
extern const char* const mesh_vertex;
extern const char* const fragment_prelude;
extern const char* const pbr_functions;
extern const char* const pbr_input;
extern const char* const pbr_lighting;
extern const char* const mesh_fragment_main;
extern const char* const shadowed_environment_lighting;
extern const char* const shadowed_environment_fragment_main;
extern const char* const depth_vertex;
extern const char* const depth_fragment;
extern const char* const fullscreen_vertex;
extern const char* const shadow_blocks_fragment;
extern const char* const shadow_bounds_fragment;
extern const char* const skybox_fragment;
extern const char* const bloom_downsample_fragment;
extern const char* const bloom_upsample_fragment;
extern const char* const tonemap_fragment;

}  // namespace engine::render::shaders
