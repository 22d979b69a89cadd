// Classic 3-D gradient noise without lookup tables (GLSL). Returns values spread around [-1, 1].

// The remainder keeps the dividend's sign.
vec4 noise_mod289_vec4f(vec4 x) { return x - 289.0 * trunc(x / 289.0); }
vec3 noise_mod289_vec3f(vec3 x) { return x - 289.0 * trunc(x / 289.0); }

vec4 noise_permute_vec4f(vec4 x) { return noise_mod289_vec4f((x * 34.0 + 10.0) * x); }

vec3 noise_fade_vec3f(vec3 t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

void noise_gradients(vec4 h, out vec3 g0, out vec3 g1, out vec3 g2, out vec3 g3) {
  vec4 gx = h / 7.0;
  vec4 gy = fract(floor(gx) / 7.0) - 0.5;
  gx = fract(gx);
  vec4 gz = vec4(0.5) - abs(gx) - abs(gy);
  vec4 sz = step(gz, vec4(0.0));
  gx -= sz * (step(vec4(0.0), gx) - 0.5);
  gy -= sz * (step(vec4(0.0), gy) - 0.5);
  g0 = normalize(vec3(gx.x, gy.x, gz.x));
  g1 = normalize(vec3(gx.y, gy.y, gz.y));
  g2 = normalize(vec3(gx.z, gy.z, gz.z));
  g3 = normalize(vec3(gx.w, gy.w, gz.w));
}

float noise_perlin_vec3f(vec3 p) {
  vec3 i0 = noise_mod289_vec3f(floor(p));
  vec3 i1 = noise_mod289_vec3f(floor(p) + 1.0);
  vec3 f0 = fract(p);
  vec3 f1 = f0 - 1.0;
  vec4 ix = vec4(i0.x, i1.x, i0.x, i1.x);
  vec4 iy = vec4(i0.y, i0.y, i1.y, i1.y);
  vec4 xy = noise_permute_vec4f(noise_permute_vec4f(ix) + iy);
  vec4 h0 = noise_permute_vec4f(xy + i0.z);
  vec4 h1 = noise_permute_vec4f(xy + i1.z);

  vec3 g000, g100, g010, g110, g001, g101, g011, g111;
  noise_gradients(h0, g000, g100, g010, g110);
  noise_gradients(h1, g001, g101, g011, g111);

  float n000 = dot(g000, f0);
  float n100 = dot(g100, vec3(f1.x, f0.yz));
  float n010 = dot(g010, vec3(f0.x, f1.y, f0.z));
  float n110 = dot(g110, vec3(f1.xy, f0.z));
  float n001 = dot(g001, vec3(f0.xy, f1.z));
  float n101 = dot(g101, vec3(f1.x, f0.y, f1.z));
  float n011 = dot(g011, vec3(f0.x, f1.yz));
  float n111 = dot(g111, f1);

  vec3 fade = noise_fade_vec3f(f0);
  vec4 n_z = mix(vec4(n000, n100, n010, n110), vec4(n001, n101, n011, n111), fade.z);
  vec2 n_yz = mix(n_z.xy, n_z.zw, fade.y);
  return 2.2 * mix(n_yz.x, n_yz.y, fade.x);
}
