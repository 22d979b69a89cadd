// Dissolve and explode death effects (GLSL for the renderer's mesh program). Holes open where the
// noise is lowest and spread until the mesh is gone at 0.35 s of age; the last 0.05 of each
// pixel's threshold is drawn in `color`. The mesh grows about its origin by grow_scale per 0.7 s.
//! common
layout(std140, binding = 3) uniform DissolveMaterial {
  vec4 color;
  float time;
  float random;
  float grow_scale;
} dissolve;
//! vertex
void material_vertex(inout vec3 position, inout vec3 normal) {
  float age = view.time - dissolve.time;
  position *= 1.0 + dissolve.grow_scale * age / 0.7;
}
//! fragment
//! import shaders/perlin.wgsl
vec4 material_fragment(PbrInput pbr, vec4 color) {
  float age = view.time - dissolve.time;
  // The pattern is fixed to the mesh's own space, before growth, so it grows with the mesh.
  vec3 p = pbr.local_position * 3.0 + dissolve.random * vec3(635.298681, 682.357502, 668.926525);
  float d = 0.5 * (noise_perlin_vec3f(p) + 1.0);
  float t = pow(max(2.0 * age / 0.7, 0.0), 0.2);
  float alpha = t >= d ? 0.0 : 1.0;
  float edge = clamp((d - t) / 0.05, 0.0, 1.0);
  float band = t >= d - 0.05 ? 1.0 : 0.0;
  return vec4(color.rgb * edge + dissolve.color.rgb * band, alpha);
}
