// Health and lifetime bars (GLSL for the renderer's mesh program, without standard shading). The
// shape image's two halves are the bar's ends; its centre column repeats along the middle. The
// filled part shimmers with moving cellular noise and its edge flashes for 500 ms after a hit.
//! common
layout(std140, binding = 3) uniform HealthBar {
  float value;
  float last_hit_time;  // milliseconds on the shader clock
  vec3 background;
  vec4 colour;
  vec2 size;
  float padding;
} bar;
//! fragment
vec2 random2(vec2 p) {
  return fract(sin(vec2(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)))) * 43758.5453);
}

// Distance to the nearest moving feature point, capped at 1.
float voronoiNoise(vec2 st, float time) {
  vec2 cell = floor(st);
  vec2 local = fract(st);
  float m = 1.0;
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      vec2 o = vec2(float(x), float(y));
      vec2 p = random2(cell + o);
      p = 0.5 + 0.5 * sin(time + 6.2831 * p);
      m = min(m, length(o + p - local));
    }
  }
  return m;
}

vec4 material_fragment(PbrInput pbr, vec4 color) {
  vec2 uv = vin.uv;
  float ratio = bar.size.x / bar.size.y;
  vec2 c = uv;
  if (uv.x < 0.5)
    c.x = min(uv.x * ratio, 0.5);
  else
    c.x = max(uv.x * ratio + 1.0 - ratio, 0.5);
  vec4 tex = texture(material_texture0, c);
  vec3 colour = bar.background;
  float alpha = tex.a;
  float pad = bar.padding / ratio * 0.5;
  float fill_end = pad + bar.value * (1.0 - pad);
  if (tex.r > tex.g) {
    if (uv.x < fill_end) {
      colour = bar.colour.rgb;
      float n = voronoiNoise(uv * vec2(ratio, 1.0) + vec2(view.time / 5.0), view.time);
      colour = colour * (1.0 - (1.0 - n) * 0.1);
      colour = colour + n * n * 0.4;
      colour = min(colour, vec3(1.0));
      colour = colour * tex.r;
      colour = max(colour, vec3(tex.g * 0.9));
    } else {
      alpha = min(alpha, 0.9);
    }
  }
  float e = view.time * 1000.0 - bar.last_hit_time;
  // The clock wraps to 0 every hour: a hit from before the wrap is an hour less recent than it
  // reads, and a target alive across the wrap would otherwise flash until its next hit.
  if (e < 0.0) e += 3600000.0;
  if (e < 500.0) {
    float fade = 1.0 - e / 500.0;
    float brightness = max(1.0 - abs(uv.x - fill_end) * 16.0, 0.0);
    float f = (fade * brightness) * (fade * brightness);
    colour = max(colour + f, vec3(f));
    alpha = min(max(alpha * f * 10.0, alpha), 1.0);
  }
  return vec4(colour, alpha);
}
