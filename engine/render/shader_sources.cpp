/*
 * Holds the GLSL for mesh shading, shadow-map depth and its bounds, the skybox, bloom and
 * tonemapping as constant strings. The mesh texts are pieces that use each other's declarations,
 * so a program needs view_block, the prelude, the PBR functions, the input struct and the lighting
 * ahead of a main, with the VARIANT_ macros defined before them. In a mesh fragment,
 * standard_input gathers the surface, a lighting function turns it into colour and blend_ready
 * fits that to the blend mode. Shadow depth is reduced to blocks and then to overlapping bounds,
 * which let directional_shadow skip its filter. The sky, bloom and tonemap fragments take the uv
 * that fullscreen_vertex writes.
 */
#include "engine/render/shader_sources.hpp"

#include <array>
#include <cstddef>

namespace engine::render::shaders {

namespace {

// Copies one literal into out and leaves at just past it, so that successive calls lay the pieces
// end to end. N is deduced from the literal and counts its terminating null. The caller sizes out;
// as this runs during constant evaluation, a write past its end stops the build instead of
// corrupting memory.
template <std::size_t Total, std::size_t N>
constexpr void append(std::array<char, Total>& out, std::size_t& at, const char (&part)[N]) {
  // Stops one short of N to leave out the literal's null: "ab" has N = 3 and copies indices 0 and
  // 1. A null copied into the middle would end the joined source there for anyone reading it as a
  // C string.
  for (std::size_t i = 0; i + 1 < N; ++i) out[at++] = part[i];
}

// Joins GLSL pieces at compile time, so that what two stages or passes share is written once.
template <std::size_t... N>
consteval auto join(const char (&... parts)[N]) {
  // Each N includes a null, so one is taken off per piece and a single one added back for the
  // whole: "ab" and "c" give 3 + 2 - 2 + 1 = 4 characters. The braces zero the array, which is
  // what supplies that final null.
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  // Shared by reference across the append calls below. The comma fold runs them left to right, so
  // the pieces land in argument order, which GLSL needs because a name must be declared before its
  // use.
  std::size_t at = 0;
  (append(out, at, parts), ...);
  // Here at equals the array size less one, and the last element is still the zero it was
  // initialised with. Returning the array by value lets the caller keep it in a constexpr
  // variable.
  return out;
}

// The interface block that the mesh vertex stage writes and the fragment stage reads.
constexpr char vertex_output_members[] = R"glsl(
  vec3 world_position;
  vec3 world_normal;
  vec2 uv;
  vec2 uv1;
  vec4 world_tangent;
  vec4 color;
  vec3 local_position;
)glsl";

// What both bloom passes sample, and their tap at a texel offset.
constexpr char bloom_source[] = R"glsl(
in vec2 uv;
layout(binding = 0) uniform sampler2D source;
layout(location = 0) uniform vec2 source_texel;
)glsl";
// Offsets are in texels of the source, not of the target, because source_texel scales them. The
// text uses uv, source and source_texel, so it has to come after bloom_source in a join. When the
// target is half the source's size, a target pixel's centre falls on a corner between four source
// texels, so a bilinear tap at a whole offset averages four of them.
constexpr char bloom_tap[] =
    R"glsl(vec3 tap(float x, float y) { return texture(source, uv + vec2(x, y) * source_texel).rgb; }
)glsl";

}  // namespace

// The CPU side must fill this block with exactly this order and std140 layout: five matrices take
// 320 bytes, camera_position sits at 320, the light arrays at 336 and 400, and the ten scalars run
// from 464 to 504. Moving or inserting a member shifts all that follow it. The arrays hold four
// lights and the shaders loop to light_count without clamping it, so it must not exceed 4. Units 8
// to 11 are left to material hooks; the prelude's own samplers use 0 to 7 and 12.
const char* const view_block = R"glsl(
layout(std140, binding = 0) uniform View {
  mat4 clip_from_world;
  mat4 view_from_world;
  mat4 clip_from_view;
  mat4 light_clip_from_world;
  mat4 environment_from_world;
  vec4 camera_position;
  vec4 light_direction[4];  // xyz: towards the light; w: 1 when this light has the shadow map
  vec4 light_color[4];      // rgb: colour times illuminance
  float time;
  float exposure;
  int light_count;
  int has_shadow_map;
  float environment_intensity;
  float environment_specular_levels;
  int has_environment;
  float shadow_depth_bias;   // in shadow-map depth units
  float shadow_normal_bias;  // in world units
  float shadow_texel_size;   // in shadow-map texture coordinates
} view;

layout(binding = 8) uniform sampler2D material_texture0;
layout(binding = 9) uniform sampler2D material_texture1;
layout(binding = 10) uniform sampler2D material_texture2;
layout(binding = 11) uniform sampler2D material_texture3;
)glsl";

// Needs view_block ahead of it and, when MATERIAL_VERTEX is defined, a material_vertex that may
// change position and normal in place. local_position is stored before that hook, so it keeps the
// mesh's own coordinates. The instance matrices take one location per column, 8 to 11 and 12 to
// 14, so those are not free for other attributes. Normals go through their own matrix because
// non-uniform scale would tilt them off the surface, while tangents follow the model matrix; the
// tangent's w passes through unchanged as the sign of the bitangent.
constexpr auto mesh_vertex_text = join(R"glsl(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_tangent;
layout(location = 4) in vec4 a_color;
layout(location = 5) in vec2 a_uv1;
layout(location = 8) in mat4 i_world_from_local;
layout(location = 12) in mat3 i_normal_from_local;

out VertexOutput {)glsl", vertex_output_members, R"glsl(} vout;
// A surface drawn again with another variant of its program lands on the same depths.
invariant gl_Position;

void main() {
  vec3 position = a_position;
  vec3 normal = a_normal;
  vout.local_position = a_position;
#ifdef MATERIAL_VERTEX
  material_vertex(position, normal);
#endif
  vec4 world = i_world_from_local * vec4(position, 1.0);
  vout.world_position = world.xyz;
  vout.world_normal = normalize(i_normal_from_local * normal);
  vout.world_tangent = vec4(normalize(mat3(i_world_from_local) * a_tangent.xyz), a_tangent.w);
  vout.uv = a_uv;
  vout.uv1 = a_uv1;
  vout.color = a_color;
  gl_Position = view.clip_from_world * world;
}
)glsl");
// Points into the constexpr array above, which has static storage, so the pointer stays valid for
// the whole program. Joined texts need this step because join yields an array, whereas plain
// literals convert to a pointer by themselves.
const char* const mesh_vertex = mesh_vertex_text.data();

// The interface block comes from the same members as the vertex stage, since a mismatch would fail
// to link. uv_transform holds matrix columns in vec4s, matching std140's 16-byte stride. In
// base_color_sample, a footprint of 8 by 2 texels gives n = 4, lod = log2(8 / 4) = 1 and probes at
// -0.375, -0.125, 0.125 and 0.375 of the long axis; with a limit of 2 it takes two probes at level
// 2, blurring rather than aliasing. In blend_ready, additive colour leaves with alpha 0, and
// multiplied colour fades to white, the neutral factor, as alpha falls to 0.
constexpr auto fragment_prelude_text = join(R"glsl(
in VertexOutput {)glsl", vertex_output_members, R"glsl(} vin;

layout(std140, binding = 1) uniform StandardMaterial {
  vec4 base_color;
  vec4 emissive;
  float metallic;
  float perceptual_roughness;
  float reflectance;
  float alpha_cutoff;
  int texture_flags;
  int alpha_mode;
  int unlit;
  int uv1_for_textures;
  vec4 uv_transform[3];
} material;

const int TEXTURE_BASE_COLOR = 1;
const int TEXTURE_METALLIC_ROUGHNESS = 2;
const int TEXTURE_NORMAL = 4;
const int TEXTURE_OCCLUSION = 8;
const int TEXTURE_EMISSIVE = 16;
const int MESH_HAS_COLOR = 32;
const int MESH_HAS_TANGENTS = 64;

const int ALPHA_OPAQUE = 0;
const int ALPHA_MASK = 1;
const int ALPHA_BLEND = 2;
const int ALPHA_PREMULTIPLIED = 3;
const int ALPHA_ADD = 4;
const int ALPHA_MULTIPLY = 5;

layout(binding = 0) uniform sampler2D base_color_texture;
layout(binding = 1) uniform sampler2D metallic_roughness_texture;
layout(binding = 2) uniform sampler2D normal_map_texture;
layout(binding = 3) uniform sampler2D occlusion_texture;
layout(binding = 4) uniform sampler2D emissive_texture;
layout(binding = 5) uniform sampler2DShadow shadow_map;
layout(binding = 12) uniform sampler2D shadow_bounds;  // RG: least and greatest depth of 2 x 2 blocks of 4 x 4 texels
layout(binding = 6) uniform samplerCube environment_diffuse;
layout(binding = 7) uniform samplerCube environment_specular;

layout(location = 0) uniform int mesh_flags;
layout(location = 1) uniform int receives_shadows;

layout(location = 0) out vec4 out_color;

#if VARIANT_ANISOTROPY > 1
// The base colour filtered anisotropically here rather than by its sampler (where the sampler's own
// filtering costs more, as on a software rasteriser): as many trilinear probes as the pixel's
// footprint is longer than wide, up to VARIANT_ANISOTROPY, spread along its longer axis and each
// read from the level its shorter axis asks for.
vec4 base_color_sample(vec2 uv) {
  vec2 size = vec2(textureSize(base_color_texture, 0));
  vec2 du = dFdx(uv), dv = dFdy(uv);
  float lx = dot(du * size, du * size), ly = dot(dv * size, dv * size);
  vec2 axis = lx > ly ? du : dv;
  float longer = sqrt(max(lx, ly)), shorter = sqrt(min(lx, ly));
  float n = clamp(ceil(longer / max(shorter, 1e-8)), 1.0, float(VARIANT_ANISOTROPY));
  float lod = log2(max(longer / n, 1e-8));
  int count = int(n);
  vec4 sum = vec4(0.0);
  for (int i = 0; i < count; ++i) sum += textureLod(base_color_texture, uv + axis * ((float(i) + 0.5) / n - 0.5), lod);
  return sum / n;
}
#else
vec4 base_color_sample(vec2 uv) { return texture(base_color_texture, uv); }
#endif

// The colour in the form the material's blend equation expects.
vec4 blend_ready(vec4 color) {
  if (material.alpha_mode == ALPHA_OPAQUE || material.alpha_mode == ALPHA_MASK) return vec4(color.rgb, 1.0);
  if (material.alpha_mode == ALPHA_ADD) return vec4(color.rgb * color.a, 0.0);
  if (material.alpha_mode == ALPHA_MULTIPLY) return vec4(mix(vec3(1.0), color.rgb, color.a), 1.0);
  return color;
}
)glsl");
// Declares the samplers and the material block that the PBR functions and standard_input read, so
// it has to stand ahead of both in a program. It does not itself use view, but the functions after
// it do.
const char* const fragment_prelude = fragment_prelude_text.data();

// Roughness is clamped to at least 0.089 before squaring, which keeps distribution_ggx finite at
// NoH = 1. Reflectance 0.5 gives a dielectric f0 of 0.16 * 0.25 = 0.04. In directional_shadow,
// points outside the map count as lit. A point at 10.75 texels gives base 10 and f 0.25: texels 9
// to 12 weigh 0.75, 1, 1 and 0.25, a sum of 3 per axis, hence the division by 9. Its block is
// floor(9 / 4) = 2, covering 8 to 11; texel 12 lies in the next, which the bounds include too.
// Environment roughness picks the mip: 0.5 with five levels reads level 2.
const char* const pbr_functions = R"glsl(
const float PI = 3.14159265359;

float distribution_ggx(float roughness, float NoH) {
  float a2 = roughness * roughness;
  float d = NoH * NoH * (a2 - 1.0) + 1.0;
  return a2 / (PI * d * d);
}

float visibility_smith_ggx(float roughness, float NoV, float NoL) {
  float a2 = roughness * roughness;
  float v = NoL * sqrt(NoV * NoV * (1.0 - a2) + a2);
  float l = NoV * sqrt(NoL * NoL * (1.0 - a2) + a2);
  return 0.5 / max(v + l, 1e-5);
}

vec3 fresnel_schlick(vec3 f0, float VoH) {
  return f0 + (vec3(1.0) - f0) * pow(1.0 - VoH, 5.0);
}

float perceptual_roughness_to_roughness(float perceptual) {
  float p = clamp(perceptual, 0.089, 1.0);
  return p * p;
}

vec3 diffuse_color(vec3 base, float metallic) {
  return base * (1.0 - metallic);
}

vec3 f0_from(vec3 base, float metallic, float reflectance) {
  return 0.16 * reflectance * reflectance * (1.0 - metallic) + base * metallic;
}

// Split-sum environment term fitted analytically, so no lookup table is needed.
vec2 environment_brdf(float perceptual_roughness, float NoV) {
  const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
  const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
  vec4 r = perceptual_roughness * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * NoV)) * r.x + r.y;
  return vec2(-1.04, 1.04) * a004 + r.zw;
}

// 1 where the first shadowed light reaches the point, 0 where it is blocked: the mean of a 3 x 3
// grid of bilinear depth comparisons one texel apart. Their weights over the 4 x 4 texels they
// touch are summed from four 2 x 2 gathers, a fraction of the lookups of nine filtered taps.
float directional_shadow(vec3 world_position, vec3 world_normal) {
  if (VARIANT_SHADOWS == 0 || view.has_shadow_map == 0) return 1.0;
  vec3 normal_offset = world_normal * view.shadow_normal_bias;
  vec4 clip = view.light_clip_from_world * vec4(world_position + normal_offset, 1.0);
  vec3 ndc = clip.xyz / clip.w;
  vec3 coord = ndc * 0.5 + 0.5;
  if (any(lessThan(coord, vec3(0.0))) || any(greaterThan(coord, vec3(1.0)))) return 1.0;
  coord.z -= view.shadow_depth_bias;
  float size = 1.0 / view.shadow_texel_size;
  vec2 texel = coord.xy * size - 0.5;
  vec2 base = floor(texel);
  vec2 f = texel - base;
  // Per axis the taps weigh texels base - 1 .. base + 2 by 1 - f, 1, 1, f.
  vec4 wx = vec4(1.0 - f.x, 1.0, 1.0, f.x);
  vec4 wy = vec4(1.0 - f.y, 1.0, 1.0, f.y);
  // A gather at a texel corner returns (x0 y1, x1 y1, x1 y0, x0 y0) of the 2 x 2 texels around it.
  vec2 low = base / size, high = (base + 2.0) / size;
  // Where the point is nearer the light than every texel the taps read, or farther than all of them,
  // every comparison gives the same answer; only the rest run the filter. The rasteriser runs a
  // branch's both sides, but skips a loop that no pixel of a block enters.
  // Float arithmetic: the rasteriser divides integers one lane at a time.
  // The texels read, base - 1 .. base + 2 on each axis, lie in the block of base - 1 and the next.
  vec2 block = clamp(floor((base - 1.0) * 0.25), vec2(0.0), vec2(ceil(size * 0.25) - 1.0));
  vec2 bounds = texelFetch(shadow_bounds, ivec2(block), 0).rg;
  const float margin = 1e-6;
  float shadow = coord.z < bounds.x - margin ? 1.0 : 0.0;
  int filtered = coord.z >= bounds.x - margin && coord.z <= bounds.y + margin ? 1 : 0;
  for (int k = 0; k < filtered; ++k) {
  float sum = dot(textureGather(shadow_map, vec2(low.x, low.y), coord.z), vec4(wx.x * wy.y, wx.y * wy.y, wx.y * wy.x, wx.x * wy.x)) +
              dot(textureGather(shadow_map, vec2(high.x, low.y), coord.z), vec4(wx.z * wy.y, wx.w * wy.y, wx.w * wy.x, wx.z * wy.x)) +
              dot(textureGather(shadow_map, vec2(low.x, high.y), coord.z), vec4(wx.x * wy.w, wx.y * wy.w, wx.y * wy.z, wx.x * wy.z)) +
              dot(textureGather(shadow_map, vec2(high.x, high.y), coord.z), vec4(wx.z * wy.w, wx.w * wy.w, wx.w * wy.z, wx.z * wy.z));
  shadow = sum / 9.0;
  }
  return shadow;
}

void environment_light(vec3 N, vec3 R, float perceptual_roughness, vec3 diffuse, vec3 f0, float NoV,
                       out vec3 env_diffuse, out vec3 env_specular) {
  env_diffuse = vec3(0.0);
  env_specular = vec3(0.0);
  if (VARIANT_ENVIRONMENT == 0 || view.has_environment == 0) return;
  mat3 rot = mat3(view.environment_from_world);
  vec3 irradiance = texture(environment_diffuse, rot * N).rgb;
  float lod = perceptual_roughness * (view.environment_specular_levels - 1.0);
  vec3 radiance = textureLod(environment_specular, rot * R, lod).rgb;
  vec2 ab = environment_brdf(perceptual_roughness, NoV);
  env_diffuse = irradiance * diffuse * view.environment_intensity;
  env_specular = radiance * (f0 * ab.x + ab.y) * view.environment_intensity;
}
)glsl";

// Texture values multiply the material's factors, so a factor of 0 cancels its texture. Which ones
// are read depends on VARIANT_TEXTURE_FLAGS, not on the flags in the uniforms, so the variant has
// to match the material and mesh. uv_transform applies to the first uv set alone. Back faces flip
// the normal first, and geometric_normal is saved before the normal map bends N, so shadow offsets
// follow the real surface. The tangent is made perpendicular to n again because interpolation
// skews it; a map texel of (0.5, 0.5, 1) decodes to (0, 0, 1) and leaves n as it was.
const char* const pbr_input = R"glsl(
struct PbrInput {
  vec4 base_color;
  vec3 emissive;
  float metallic;
  float perceptual_roughness;
  float reflectance;
  float occlusion;
  vec3 world_position;
  vec3 N;           // shading normal, facing the viewer
  vec3 V;           // towards the camera
  vec3 geometric_normal;
  vec2 uv;
  vec2 uv1;
  vec3 local_position;
  vec4 frag_coord;
  bool receives_shadows;
};

PbrInput standard_input(bool front_facing) {
  PbrInput pbr;
  mat3 uv_transform = mat3(material.uv_transform[0].xyz, material.uv_transform[1].xyz, material.uv_transform[2].xyz);
  pbr.uv = (uv_transform * vec3(vin.uv, 1.0)).xy;
  pbr.uv1 = vin.uv1;
  vec2 tex_uv = material.uv1_for_textures != 0 ? pbr.uv1 : pbr.uv;
  // Fixed by the program's variant, so unused texture reads are not compiled in.
  int flags = VARIANT_TEXTURE_FLAGS;

  pbr.base_color = material.base_color;
  if ((flags & MESH_HAS_COLOR) != 0) pbr.base_color *= vin.color;
  if ((flags & TEXTURE_BASE_COLOR) != 0) pbr.base_color *= base_color_sample(tex_uv);

  pbr.metallic = material.metallic;
  pbr.perceptual_roughness = material.perceptual_roughness;
  if ((flags & TEXTURE_METALLIC_ROUGHNESS) != 0) {
    vec4 mr = texture(metallic_roughness_texture, tex_uv);
    pbr.perceptual_roughness *= mr.g;
    pbr.metallic *= mr.b;
  }
  pbr.reflectance = material.reflectance;
  pbr.occlusion = (flags & TEXTURE_OCCLUSION) != 0 ? texture(occlusion_texture, tex_uv).r : 1.0;
  pbr.emissive = material.emissive.rgb;
  if ((flags & TEXTURE_EMISSIVE) != 0) pbr.emissive *= texture(emissive_texture, tex_uv).rgb;

  vec3 n = normalize(vin.world_normal);
  if (!front_facing) n = -n;
  pbr.geometric_normal = n;
  if ((flags & TEXTURE_NORMAL) != 0 && (flags & MESH_HAS_TANGENTS) != 0) {
    vec3 t = normalize(vin.world_tangent.xyz - n * dot(n, vin.world_tangent.xyz));
    vec3 b = cross(n, t) * vin.world_tangent.w;
    vec3 m = texture(normal_map_texture, tex_uv).rgb * 2.0 - 1.0;
    n = normalize(mat3(t, b, n) * m);
  }
  pbr.N = n;
  pbr.world_position = vin.world_position;
  pbr.V = normalize(view.camera_position.xyz - vin.world_position);
  pbr.local_position = vin.local_position;
  pbr.frag_coord = gl_FragCoord;
  pbr.receives_shadows = receives_shadows != 0;
  return pbr;
}
)glsl";

const char* const pbr_lighting = R"glsl(
vec4 standard_lighting(PbrInput pbr) {
  if (material.unlit != 0) return vec4(pbr.base_color.rgb + pbr.emissive, pbr.base_color.a);
  vec3 N = pbr.N;
  vec3 V = pbr.V;
  float NoV = max(dot(N, V), 0.0001);
  float roughness = perceptual_roughness_to_roughness(pbr.perceptual_roughness);
  vec3 diffuse = diffuse_color(pbr.base_color.rgb, pbr.metallic);
  vec3 f0 = f0_from(pbr.base_color.rgb, pbr.metallic, pbr.reflectance);

  vec3 direct = vec3(0.0);
  for (int i = 0; i < view.light_count; ++i) {
    vec3 L = view.light_direction[i].xyz;
    float NoL = clamp(dot(N, L), 0.0, 1.0);
    if (NoL <= 0.0) continue;
    vec3 H = normalize(L + V);
    float NoH = clamp(dot(N, H), 0.0, 1.0);
    float VoH = clamp(dot(V, H), 0.0, 1.0);
    vec3 specular = distribution_ggx(roughness, NoH) * visibility_smith_ggx(roughness, NoV, NoL) * fresnel_schlick(f0, VoH);
    vec3 lit = (diffuse / PI + specular) * view.light_color[i].rgb * NoL;
    float shadow = 1.0;
    if (VARIANT_SHADOWS != 0 && view.light_direction[i].w > 0.5 && pbr.receives_shadows)
      shadow = directional_shadow(pbr.world_position, pbr.geometric_normal);
#ifdef SHADOWED_ENVIRONMENT
    direct -= lit * (1.0 - shadow);
#else
    direct += lit * shadow;
#endif
  }

  vec3 env_diffuse, env_specular;
  environment_light(N, reflect(-V, N), pbr.perceptual_roughness, diffuse, f0, NoV, env_diffuse, env_specular);
  vec3 indirect = (env_diffuse + env_specular) * pbr.occlusion;
#ifdef SHADOWED_ENVIRONMENT
  // Shadows take light away; less than none would spread dark fringes through bloom.
  vec3 light = max(direct + indirect, vec3(0.0));
#else
  vec3 light = direct + indirect;
#endif
  return vec4(light * view.exposure + pbr.emissive, pbr.base_color.a);
}
)glsl";

// The alpha test runs first so that discarded pixels do not go through lighting; alpha equal to
// the cutoff is kept. NO_STANDARD_LIGHTING wins over SHADOWED_ENVIRONMENT when both are defined,
// and hands the hook the bare base colour without exposure or emissive light. The
// material_fragment hook sees the lit colour and may replace it, so blend_ready has to come last
// to fit whatever it returns to the blend mode. With SHADOWED_ENVIRONMENT, the text of
// shadowed_environment_lighting must precede this one in the program, although it is defined
// further down here.
const char* const mesh_fragment_main = R"glsl(
void main() {
  PbrInput pbr = standard_input(gl_FrontFacing);
#ifdef ALPHA_MASK_DISCARD
  if (pbr.base_color.a < material.alpha_cutoff) discard;
#endif
#if defined(NO_STANDARD_LIGHTING)
  vec4 color = pbr.base_color;
#elif defined(SHADOWED_ENVIRONMENT)
  // A hook's surface is shaded as the plain materials are, so a copy of one with a hook (a dying
  // target) looks the same in and out of shadow.
  vec4 color = shadowed_environment_lighting(pbr);
#else
  vec4 color = standard_lighting(pbr);
#endif
#ifdef MATERIAL_FRAGMENT
  color = material_fragment(pbr, color);
#endif
  out_color = blend_ready(color);
}
)glsl";

// The shadowed-environment lighting of every material that is lit (with a fragment hook or not):
// the environment map lights it, and each shadowed directional light darkens by its colour what
// its map hides.
const char* const shadowed_environment_lighting = R"glsl(
vec4 shadowed_environment_lighting(PbrInput pbr) {
  vec3 N = pbr.N;
  vec3 V = pbr.V;
  float NoV = max(dot(N, V), 0.0001);
  vec3 diffuse = diffuse_color(pbr.base_color.rgb, pbr.metallic);
  vec3 f0 = f0_from(pbr.base_color.rgb, pbr.metallic, pbr.reflectance);
  vec3 env_diffuse, env_specular;
  environment_light(N, reflect(-V, N), pbr.perceptual_roughness, diffuse, f0, NoV, env_diffuse, env_specular);

  vec3 direct = vec3(0.0);
  if (VARIANT_SHADOWS != 0 && pbr.receives_shadows) {
    // One shadow map serves every shadowed light: look it up once.
    float hidden = 1.0 - directional_shadow(pbr.world_position, pbr.geometric_normal);
    for (int i = 0; i < view.light_count; ++i) {
      if (view.light_direction[i].w > 0.5) direct -= view.light_color[i].rgb * hidden;
    }
  }
  vec3 indirect = (env_diffuse + env_specular) * pbr.occlusion;
  return vec4(view.exposure * max(vec3(0.0), direct + indirect), pbr.base_color.a);
}
)glsl";

// Materials without a fragment hook under the shadowed-environment lighting: no alpha mask, no
// emissive light, no unlit shortcut.
const char* const shadowed_environment_fragment_main = R"glsl(
void main() {
  PbrInput pbr = standard_input(gl_FrontFacing);
  out_color = blend_ready(shadowed_environment_lighting(pbr));
}
)glsl";

// Uses the same locations as the mesh vertex stage for position (0) and instance matrix (8), so
// the same vertex setup can feed both. The projection comes from a plain uniform instead of the
// View block, which lets this program draw from a light's point of view without touching the
// camera's data. The parentheses keep the work to two matrix-vector products per vertex rather
// than a full matrix product.
const char* const depth_vertex = R"glsl(
layout(location = 0) in vec3 a_position;
layout(location = 8) in mat4 i_world_from_local;
layout(location = 0) uniform mat4 clip_from_world;
void main() {
  gl_Position = clip_from_world * (i_world_from_local * vec4(a_position, 1.0));
}
)glsl";

// Declares no colour output, because the depth that the rasteriser writes from gl_Position is the
// whole result of this pass.
const char* const depth_fragment = R"glsl(
void main() {}
)glsl";

// Least and greatest depth of each 4 x 4 block of the shadow map.
const char* const shadow_blocks_fragment = R"glsl(
layout(binding = 0) uniform sampler2D depth;
layout(location = 0) out vec2 bounds;
void main() {
  ivec2 last = textureSize(depth, 0) - 1;
  ivec2 first = ivec2(gl_FragCoord.xy) * 4;
  vec2 b = vec2(1e30, -1e30);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      float d = texelFetch(depth, min(first + ivec2(x, y), last), 0).r;
      b = vec2(min(b.x, d), max(b.y, d));
    }
  bounds = b;
}
)glsl";

// The same over each block and the ones after it on each axis: a filter's 4 x 4 texels starting
// in the block lie within these 2 x 2 blocks.
const char* const shadow_bounds_fragment = R"glsl(
layout(binding = 0) uniform sampler2D blocks;
layout(location = 0) out vec2 bounds;
void main() {
  ivec2 last = textureSize(blocks, 0) - 1;
  ivec2 at = ivec2(gl_FragCoord.xy);
  vec2 b = vec2(1e30, -1e30);
  for (int y = 0; y <= 1; ++y)
    for (int x = 0; x <= 1; ++x) {
      vec2 v = texelFetch(blocks, clamp(at + ivec2(x, y), ivec2(0), last), 0).rg;
      b = vec2(min(b.x, v.x), max(b.y, v.y));
    }
  bounds = b;
}
)glsl";

// Needs no vertex buffer: a draw of three vertices makes p (0, 0), (2, 0) and (0, 2), which become
// clip positions (-1, -1), (3, -1) and (-1, 3). That one triangle covers the screen, with uv
// running from 0 to 1 over the visible part, and has no diagonal edge where pixels would be shaded
// twice. With z and w both 1 it lies on the far plane, so if depth testing is on, the test must
// accept equal depth for it to show where the buffer was cleared to 1.
const char* const fullscreen_vertex = R"glsl(
out vec2 uv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 1.0, 1.0);
}
)glsl";

// Finds each pixel's view direction by unprojecting it at clip depths 1 and -1 and subtracting,
// which assumes clip depth running from -1 to 1. Each point is divided by its own w first, as the
// two differ under perspective. The subtraction cancels the camera's position, so the sky does not
// shift as the camera moves, and it also holds for an orthographic projection, where each pixel
// gets the same direction.
const char* const skybox_fragment = R"glsl(
in vec2 uv;
layout(binding = 0) uniform samplerCube skybox;
layout(location = 0) uniform mat4 world_from_clip;
layout(location = 1) uniform mat3 skybox_from_world;
layout(location = 2) uniform float brightness;
layout(location = 0) out vec4 out_color;
void main() {
  vec4 far_point = world_from_clip * vec4(uv * 2.0 - 1.0, 1.0, 1.0);
  vec4 near_point = world_from_clip * vec4(uv * 2.0 - 1.0, -1.0, 1.0);
  vec3 dir = normalize(far_point.xyz / far_point.w - near_point.xyz / near_point.w);
  out_color = vec4(texture(skybox, skybox_from_world * dir).rgb * brightness, 1.0);
}
)glsl";

// FIRST_PASS (defined or not) picks the program of the first level: the rasteriser would run both
// sides of a branch on a uniform.
constexpr auto bloom_downsample_fragment_text = join(bloom_source, R"glsl(layout(location = 2) uniform vec4 threshold;  // x threshold, y knee, z enabled
layout(location = 0) out vec4 out_color;

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec3 prefilter(vec3 c) {
  if (threshold.z < 0.5) return c;
  float brightness = max(c.r, max(c.g, c.b));
  float soft = clamp(brightness - threshold.x + threshold.y, 0.0, 2.0 * threshold.y);
  soft = soft * soft / (4.0 * threshold.y + 1e-4);
  float contribution = max(soft, brightness - threshold.x) / max(brightness, 1e-4);
  return c * contribution;
}

// Weighted so that one very bright texel cannot flicker the whole bloom.
vec3 karis(vec3 a, vec3 b, vec3 c, vec3 d) {
  float wa = 1.0 / (1.0 + luminance(a));
  float wb = 1.0 / (1.0 + luminance(b));
  float wc = 1.0 / (1.0 + luminance(c));
  float wd = 1.0 / (1.0 + luminance(d));
  return (a * wa + b * wb + c * wc + d * wd) / (wa + wb + wc + wd);
}

)glsl", bloom_tap, R"glsl(
void main() {
#ifdef FIRST_PASS
  // The first level reads the full picture: four bilinear taps keep that pass cheap.
  vec3 color = prefilter(karis(tap(-1, -1), tap(1, -1), tap(-1, 1), tap(1, 1)));
  out_color = vec4(max(color, vec3(0.0)), 1.0);
#else
  vec3 a = tap(-2, 2), b = tap(0, 2), c = tap(2, 2);
  vec3 d = tap(-2, 0), e = tap(0, 0), f = tap(2, 0);
  vec3 g = tap(-2, -2), h = tap(0, -2), i = tap(2, -2);
  vec3 j = tap(-1, 1), k = tap(1, 1), l = tap(-1, -1), m = tap(1, -1);
  vec3 color = e * 0.125 + (a + c + g + i) * 0.03125 + (b + d + f + h) * 0.0625 + (j + k + l + m) * 0.125;
  out_color = vec4(max(color, vec3(0.0)), 1.0);
#endif
}
)glsl");
// The first level averages with karis before prefilter applies the threshold; later levels must
// not apply it again, or the bloom would dim at each step. With threshold 1 and knee 0.5,
// brightness up to 0.5 gives nothing, brightness 1 keeps about an eighth, and at 1.5 the soft
// curve reaches 0.5, meeting the straight brightness - threshold line without a jump. The 13-tap
// weights add up to 1 (0.125 + 4 * 0.03125 + 4 * 0.0625 + 4 * 0.125), so a flat picture keeps its
// level. The final max keeps negative values out of the chain.
const char* const bloom_downsample_fragment = bloom_downsample_fragment_text.data();

// A 3 x 3 tent filter one source texel apart: the weights 4, four times 2 and four times 1 add up
// to 16, hence the division, and a flat picture passes through unchanged. Changing a weight means
// changing the divisor with it. The shader reads the smaller level alone, so combining its output
// with what the target already holds is left to the blend state.
constexpr auto bloom_upsample_fragment_text = join(bloom_source, R"glsl(layout(location = 0) out vec4 out_color;
)glsl", bloom_tap, R"glsl(void main() {
  vec3 color = tap(0, 0) * 4.0 + (tap(-1, 0) + tap(1, 0) + tap(0, -1) + tap(0, 1)) * 2.0 +
               tap(-1, -1) + tap(1, -1) + tap(-1, 1) + tap(1, 1);
  out_color = vec4(color / 16.0, 1.0);
}
)glsl");
// Along the picture's border the outer taps fall outside the 0 to 1 range, so the wrap mode of the
// source's sampler decides what they bring in; a repeating one would bleed glow in from the
// opposite edge.
const char* const bloom_upsample_fragment = bloom_upsample_fragment_text.data();

// Specialised by TONEMAP_MODE (0 none, 1 Reinhard, 2 ACES fitted), CLAMP_INPUT (0 or 1) and
// BLOOM (0 none, 1 added, 2 energy-conserving), so a frame runs only what its camera asks for.
const char* const tonemap_fragment = R"glsl(
in vec2 uv;
layout(binding = 0) uniform sampler2D hdr;
layout(binding = 1) uniform sampler2D bloom;
layout(location = 2) uniform float bloom_weight;
layout(location = 0) out vec4 out_color;

vec3 aces_fitted(vec3 color) {
  const mat3 input_matrix = mat3(0.59719, 0.07600, 0.02840, 0.35458, 0.90834, 0.13383, 0.04823, 0.01566, 0.83777);
  const mat3 output_matrix = mat3(1.60475, -0.10208, -0.00327, -0.53108, 1.10813, -0.07276, -0.07367, -0.00605, 1.07602);
  color = input_matrix * color;
  vec3 a = color * (color + 0.0245786) - 0.000090537;
  vec3 b = color * (0.983729 * color + 0.4329510) + 0.238081;
  return clamp(output_matrix * (a / b), 0.0, 1.0);
}

vec3 srgb_encode(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

void main() {
  vec3 color = texture(hdr, uv).rgb;
#if BLOOM == 1
  color += texture(bloom, uv).rgb * bloom_weight;
#elif BLOOM == 2
  color = mix(color, texture(bloom, uv).rgb, bloom_weight);
#endif
#if CLAMP_INPUT
  color = clamp(color, 0.0, 1.0);
#endif
#if TONEMAP_MODE == 1
  color = color / (1.0 + color);
#elif TONEMAP_MODE == 2
  color = aces_fitted(color);
#endif
  out_color = vec4(srgb_encode(color), 1.0);
}
)glsl";

}  // namespace engine::render::shaders
