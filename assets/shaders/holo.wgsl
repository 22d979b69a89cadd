// Hologram death effect (GLSL for the renderer's mesh program, without standard shading). Scan
// stripes and a rim in `color`; the vertices drift sideways and everything fades out by 0.2 s.
//! common
layout(std140, binding = 3) uniform HoloMaterial {
  vec4 color;
  float time;
} holo;
//! vertex
// The remainder keeps the dividend's sign, so negative inputs hash as they always have.
float holo_rand(vec2 p) {
  const float pi = 3.14159265358979;
  float x = dot(p, vec2(12.9898, 78.233));
  x = x - pi * trunc(x / pi);
  return fract(sin(x) * 43758.5453);
}

void material_vertex(inout vec3 position, inout vec3 normal) {
  float age = view.time - holo.time;
  vec3 offset = vec3(holo_rand(position.xy) - 0.5, 0.0, holo_rand(position.zy) - 0.5) * 0.2 * age;
  position += offset;
}
//! fragment
vec4 material_fragment(PbrInput pbr, vec4 color) {
  float age = view.time - holo.time;
  float stripes = fract(vin.world_position.y * 10.0 + age * 3.0);
  float rim = clamp(1.0 - dot(normalize(view.camera_position.xyz - vin.world_position), vin.world_normal), 0.0, 1.0);
  rim *= rim;
  vec3 rgb = holo.color.rgb * stripes + holo.color.rgb * rim;
  float alpha = max(0.0, (stripes * 0.8 + rim) * (0.2 - age) * 4.0);
  return vec4(rgb, alpha);
}
