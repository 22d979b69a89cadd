// Glow death effect (GLSL for the renderer's mesh program). The lit surface fades to black and to
// full transparency within 0.1 s; a rim light in `color` shows while some alpha remains.
//! common
layout(std140, binding = 3) uniform GlowMaterial {
  vec4 color;
  float time;
} glow;
//! fragment
vec4 material_fragment(PbrInput pbr, vec4 color) {
  float age = view.time - glow.time;
  float NdotV = max(dot(pbr.N, pbr.V), 0.0001);
  float rim = clamp(1.0 - NdotV, 0.0, 1.0);
  rim *= rim;
  color *= 1.0 - min(age / 0.1, 1.0);
  color.rgb += glow.color.rgb * rim;
  return color;
}
