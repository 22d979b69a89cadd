/*
 * Builds a GameSettings from a legacy drill document, a JSON object whose "config" member is
 * itself text holding a second JSON value. convert_legacy_drill parses that text and fills the
 * settings section by section, with one helper for most sections, drawing on both the outer
 * document and the inner config. The first section that fails ends the conversion, so the order of
 * the steps decides which message is reported. Targets are built before spawners and movements
 * because spawners list targets by index and targets refer to movements by index.
 */
#include "qv_config/game_config/compat/drill.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "qv_config/game_config/compat/curve.hpp"
#include "qv_config/game_config/compat/weighted_estimation.hpp"
#include "qv_config/json_io.hpp"

#include "compat_read.hpp"

namespace qv_config::game_config::compat {

using json::to_f32;
using json::Value;
using target::TargetConfig;

namespace {

constexpr std::string_view mesh_prefix = "3dGame/assets/meshes/";
constexpr std::string_view scene_prefix = "3dGame/assets/scenes/";
// Shared by mesh and scene addresses, so both kinds of file are referred to by their first scene.
constexpr std::string_view scene_suffix = ".glb#Scene0";

// Tests a fixed set of characters, so the result does not depend on the locale and a negative char
// value is harmless, unlike with std::isspace.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns a view into the same characters, so the caller's text must stay alive. Text made of
// spaces alone becomes empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// Looks in three places in turn: the config's target object, then the document's target_size, then
// 1.0. With no minSize and a target_size of 2, the result is 2.
float size_factor(const Value& config, std::string_view key, const Value& document) {
  return to_f32(read_number(config["target"][key])
                    .or_else([&] { return read_number(document["target_size"]); })
                    .value_or(1.0));
}

// Used when the config has no targets array: the document's own fields describe the one target
// kind of the drill. Unlike the size, health, regeneration, lifetime and model have no fallback,
// so a missing one fails the conversion.
Converted<std::vector<TargetConfig>> single_target(const Value& config, const Value& document,
                                                   bool has_movement) {
  TargetConfig t;
  t.size = rand::F32Generator::uniform(size_factor(config, "minSize", document),
                                       size_factor(config, "maxSize", document));
  QV_TRY(health, require_number(document["target_health"], "target health error"));
  QV_TRY(regeneration, require_number(document["health_regenerate_rate"],
                                      "target health regeneration error"));
  QV_TRY(lifetime, require_number(document["target_lifetime"], "target lifetime error"));
  QV_TRY(model_name, require_text(document["target_model"], "target model error"));
  auto model = convert_legacy_target_model(model_name);
  if (!model) return conversion_error("target model error");
  t.health = health;
  t.health_regeneration = regeneration;
  t.lifetime = lifetime;
  t.model = std::move(*model);
  // Index 0 is the sole entry convert_legacy_drill puts in target_movement for this form, so
  // has_movement must be true exactly when that entry exists.
  if (has_movement) t.movement = 0;
  t.collider = false;
  return std::vector<TargetConfig>{std::move(t)};
}

// Gives one spawner that names every target kind, except in AlternatingSpawnArea mode, which gives
// one spawner per live target. target_count is the size of the finished target list, so the
// indices stored here match it.
Converted<std::vector<target::SpawnerConfig>> spawners(const Value& config, const Value& document,
                                                      target::TargetSpawningMode mode,
                                                      std::uint64_t num_targets,
                                                      std::size_t target_count) {
  using target::ScheduleType;
  using target::TargetSpawningMode;
  target::SpawnerConfig s;
  s.targets.reserve(target_count);
  for (std::size_t i = 0; i < target_count; ++i) s.targets.push_back(static_cast<std::uint32_t>(i));
  s.volumes = {target::VolumeRef{1, 1}};
  QV_TRY(between, require_number(document["time_between_targets"], "time_between_targets error"));
  s.time_between_targets = between;
  const std::string* order = read_text(config["spawn"]["spawnOrder"]);
  // Just the exact text "random" selects the random schedule; a missing or different spawnOrder
  // means Ordered.
  s.target_schedule =
      order != nullptr && *order == "random" ? ScheduleType::UniformRandom : ScheduleType::Ordered;
  if (mode == TargetSpawningMode::RelativePositions) {
    auto relative = target::convert_legacy_spawn_mode(document);
    if (!relative) return conversion_error(relative.error());
    s.relative_spawn = *relative;
  }
  QV_TRY(min_dist, read_decimal_f32(document["position_min_dist"], "position min dist error",
                                    "position min dist parse error"));
  QV_TRY(max_dist, read_decimal_f32(document["position_max_dist"], "position max dist error",
                                    "position max dist parse error"));
  s.distance_from_targets_min = min_dist;
  s.distance_from_targets_max = max_dist;
  // A missing or unreadable value compares unequal to 1, so the target is then not grounded and no
  // error is raised.
  s.grounded = read_unsigned(document["target_grounded"]) == std::optional<std::uint64_t>(1);
  // This is the limit for a single shared spawner; the alternating mode below replaces it with 1
  // per spawner.
  s.max_targets = low32(num_targets);

  switch (mode) {
    case TargetSpawningMode::RelativePositions:
    case TargetSpawningMode::RandomInSpawnArea:
    case TargetSpawningMode::RandomInSpawnArea2D:
      s.volume_schedule = ScheduleType::UniformRandom;
      break;
    case TargetSpawningMode::MultiSpawnArea:
      s.volume_schedule = ScheduleType::LeastActive;
      break;
    case TargetSpawningMode::AlternatingSpawnArea: {
      // One spawner per target, each naming every target kind: counts beyond what the drill
      // check allows would only allocate spawners that the check then refuses, so they fail here
      // with the same words.
      const std::uint32_t count = low32(num_targets);
      if (count > max_targets_alive) {
        return conversion_error(fmt::format(
            "target_spawning keeps {} targets alive in all; at most {} are allowed", count,
            max_targets_alive));
      }
      if (auto pool = check_target_pool(count, target_count); !pool) {
        return conversion_error(pool.error().message);
      }
      s.max_targets = 1;
      s.volume_schedule = ScheduleType::Ordered;
      // With 3 targets and 2 target kinds this gives 3 equal spawners, each naming kinds 0 and 1
      // and keeping one target alive.
      return std::vector<target::SpawnerConfig>(count, s);
    }
    // Other modes keep the volume schedule that SpawnerConfig starts with. convert_legacy_drill
    // has already refused FixedLocations, Peripheral and Spawn180 by this point.
    default:
      break;
  }
  return std::vector<target::SpawnerConfig>{std::move(s)};
}

Converted<ObjectiveKind> objective(const Value& document) {
  QV_TRY(metric, require_text(document["primary_metric"], "objective error"));
  if (metric == "targets_destroyed") return ObjectiveKind::Kills;
  if (metric == "damage") return ObjectiveKind::Damage;
  if (metric == "hits") return ObjectiveKind::Hits;
  if (metric == "time_destroy") return ObjectiveKind::AverageKillTime;
  return conversion_error("Invalid objective");
}

// A missing score and a score of 0 both mean that there is no requirement, which is different from
// a returned 0.
std::optional<std::uint32_t> score_count(const Value& document, std::string_view key) {
  const auto score = read_number(document[key]);
  if (!score || *score == 0.0) return std::nullopt;
  // Converting a double outside the range of uint32 is undefined in C++, so such values are
  // settled before the cast. NaN and -3 give 0, 5000000000 gives the maximum, and 12.7 is cut to
  // 12.
  if (std::isnan(*score) || *score <= 0.0) return 0u;
  if (*score >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(*score);
}

DrillRequirements requirements(const Value& document) {
  DrillRequirements r;
  r.minimum_kills = score_count(document, "targets_destroyed_score");
  r.minimum_critical_hits = score_count(document, "crit_hit_score");
  // As in score_count, 0 stands for no requirement, but here other values are stored without
  // clamping.
  if (auto a = read_number(document["accuracy_score"]); a && *a != 0.0) {
    r.minimum_accuracy = to_f32(*a);
  }
  if (auto t = read_number(document["time_destroy_score"]); t && *t != 0.0) {
    r.maximum_average_kill_time = *t;
  }
  return r;
}

// Points of a spray or shotgun pattern; none when an entry is not [number, number, ...].
std::optional<std::vector<glm::vec2>> pattern_points(const Value& entries) {
  std::vector<glm::vec2> points;
  // as_array is called without a check, so callers must first make sure that entries is an array.
  // An empty array gives an empty pattern, not a failure.
  points.reserve(entries.as_array().size());
  for (const Value& entry : entries.as_array()) {
    // Elements after the second are ignored, so [1, 2, 9] gives the point (1, 2).
    if (!entry.is_array() || entry.as_array().size() < 2) return std::nullopt;
    const auto a = entry.as_array()[0].number();
    const auto b = entry.as_array()[1].number();
    if (!a || !b) return std::nullopt;
    points.emplace_back(to_f32(*a), to_f32(*b));
  }
  return points;
}

// Converts the aiming section of a weapon. The zoom type and control mode must match a known text
// exactly; a missing one is refused just like an unknown one, since there is no default to fall
// back on.
Converted<weapon::WeaponConfigAds> ads(const Value& g) {
  using weapon::AdsControlMode;
  using weapon::AdsScalingMode;
  weapon::WeaponConfigAds a;
  QV_TRY(zoom, f32_of(g, "zoomAmount", "zoomAmount error"));
  a.zoom_amount = zoom;
  // The secondary zoom is optional: when it cannot be read the member stays empty and no error is
  // raised.
  a.secondary_zoom_amount = read_number(g["secondaryZoomAmount"]).transform(to_f32);
  QV_TRY(duration, f32_of(g, "zoomDuration", "zoomDuration error"));
  a.duration = duration;
  const std::string* zoom_type = read_text(g["zoomType"]);
  if (zoom_type != nullptr && *zoom_type == "fov") {
    a.camera_scaling = a.mouse_scaling = AdsScalingMode::Fov;
  } else if (zoom_type != nullptr && *zoom_type == "focal") {
    a.camera_scaling = a.mouse_scaling = AdsScalingMode::Focal;
  } else if (zoom_type != nullptr && *zoom_type == "fov_focal") {
    // This is the one type that splits the two scalings: the camera follows the field of view
    // while the mouse follows the focal length.
    a.camera_scaling = AdsScalingMode::Fov;
    a.mouse_scaling = AdsScalingMode::Focal;
  } else {
    return conversion_error("Invalid ads scaling mode");
  }
  const std::string* control = read_text(g["adsControlMode"]);
  if (control != nullptr && *control == "hold") {
    a.control_mode = AdsControlMode::Hold;
  } else if (control != nullptr && *control == "toggle") {
    a.control_mode = AdsControlMode::Toggle;
  } else {
    return conversion_error("Invalid ads control mode");
  }
  QV_TRY(speed, f32_of(g, "adsSpeedModifier", "adsSpeedModifier error"));
  a.speed_modifier = speed;
  QV_TRY(fire_rate, require_number(g["adsFireRateModifier"], "adsFireRateModifier error"));
  a.fire_rate_modifier = fire_rate;
  a.unscope_on_shot = read_boolean(g["adsUnscopeOnShot"]);
  using Ads = weapon::WeaponConfigAds;
  // Each pair ties a JSON key to the member that receives it, so supporting another float field
  // takes one more pair here.
  auto inaccuracy = read_f32_members(g, a,
                                     {{"adsFiringInaccuracy", &Ads::firing_inaccuracy},
                                      {"adsWalkingInaccuracy", &Ads::walking_inaccuracy},
                                      {"adsRunningInaccuracy", &Ads::running_inaccuracy},
                                      {"adsRecoilScale", &Ads::recoil_scale}});
  if (!inaccuracy) return std::unexpected(inaccuracy.error());
  return a;
}

Converted<weapon::SpreadConfig> spread(const Value& g) {
  using weapon::SpreadConfig;
  SpreadConfig s;
  auto read = read_f32_members(g, s,
                               {{"spreadMin", &SpreadConfig::spread_min},
                                {"spreadMax", &SpreadConfig::spread_max},
                                {"spreadDecaySpeed", &SpreadConfig::spread_decay_speed},
                                {"spreadIncrement", &SpreadConfig::spread_increment},
                                {"walkingInaccuracy", &SpreadConfig::walking_inaccuracy},
                                {"runningInaccuracy", &SpreadConfig::running_inaccuracy}});
  if (!read) return std::unexpected(read.error());
  return s;
}

Converted<weapon::RecoilConfig> recoil(const Value& g) {
  weapon::RecoilConfig r;
  const Value& pattern = g["sprayPattern"];
  if (!pattern.is_array()) return conversion_error("sprayPattern error");
  // An entry that gives no point has no message of its own; the pattern as a whole is unusable.
  auto points = pattern_points(pattern);
  if (!points) return conversion_error("sprayPattern error");
  r.spray_pattern = std::move(*points);
  // An absent recoilResetBullet leaves the member empty, whereas sprayPattern above is required.
  r.recoil_reset_bullet = read_unsigned(g["recoilResetBullet"]).transform(low32);
  using weapon::RecoilConfig;
  auto read = read_f32_members(g, r,
                               {{"recoilResetTime", &RecoilConfig::recoil_reset_time},
                                {"recoilMaxDecaySpeed", &RecoilConfig::recoil_max_decay_speed},
                                {"recoilTracking", &RecoilConfig::recoil_tracking},
                                {"extraViewPunch", &RecoilConfig::extra_view_punch}});
  if (!read) return std::unexpected(read.error());
  return r;
}

}  // namespace

// Keeps a name within a single path component: slashes, colons, '#' and bytes outside ASCII are
// refused, and so is "..", although single dots are allowed. Both address builders below rely on
// this when they append the name to a folder prefix.
bool is_safe_resource_name(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || c == ' ';
  });
}

// Five fixed names stand for built-in shapes and are matched first, with capsule sizes going from
// centimetres to metres (25cm becomes 0.25). Another name is taken as a mesh file: "Crate" becomes
// "3dGame/assets/meshes/Crate.glb#Scene0". The result is empty when the name has a refused
// character.
std::optional<target::TargetModel> convert_legacy_target_model(std::string_view name) {
  using namespace target;
  if (name == "Target_Sphere") return TargetModel(ShapeModel{Sphere{}});
  if (name == "Target_Cube") return TargetModel(ShapeModel{Cube{}});
  if (name == "Target_Capsule10cm") return TargetModel(ShapeModel{Capsule{0.1f}});
  if (name == "Target_Capsule25cm") return TargetModel(ShapeModel{Capsule{0.25f}});
  if (name == "Target_Capsule50cm") return TargetModel(ShapeModel{Capsule{0.5f}});
  if (!is_safe_resource_name(name)) return std::nullopt;
  std::string url;
  url.reserve(mesh_prefix.size() + name.size() + scene_suffix.size());
  url.append(mesh_prefix).append(name).append(scene_suffix);
  return TargetModel(GltfModel{std::move(url)});
}

std::optional<std::string> legacy_level_url(std::string_view name) {
  if (!is_safe_resource_name(name)) return std::nullopt;
  std::string url;
  url.reserve(scene_prefix.size() + name.size() + scene_suffix.size());
  url.append(scene_prefix).append(name).append(scene_suffix);
  return url;
}

// Lists the indices of the targets that move, in ascending order, which the binary search in
// convert_legacy_target_list depends on. A target without a movement name counts as moving: for
// stationary, named otherwise, unnamed, the result is {1, 2}.
std::vector<std::size_t> moving_target_positions(const Value& targets) {
  std::vector<std::size_t> positions;
  if (!targets.is_array()) return positions;
  const auto& entries = targets.as_array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string* name = read_text(entries[i]["movement"]["name"]);
    if (name == nullptr || *name != "stationary") positions.push_back(i);
  }
  return positions;
}

// Converts the config's targets array, keeping its order, so a target's index here is the index
// that spawners use. moving must be sorted and must come from the same array. One bad entry fails
// the whole list.
Converted<std::vector<TargetConfig>> convert_legacy_target_list(
    const Value& targets, const Value& config, const Value& document,
    const std::vector<std::size_t>& moving) {
  std::vector<TargetConfig> list;
  if (!targets.is_array()) return list;
  const auto& entries = targets.as_array();
  list.reserve(entries.size());
  // These drill-wide factors scale the sizes of each entry: a lower factor of 2 and an entry
  // minSize of 0.5 give a lower bound of 1.0.
  const float lower = size_factor(config, "minSize", document);
  const float upper = size_factor(config, "maxSize", document);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Value& props = entries[i]["properties"];
    TargetConfig t;
    t.size = rand::F32Generator::uniform(
        to_f32(read_number(props["minSize"]).value_or(1.0)) * lower,
        to_f32(read_number(props["maxSize"]).value_or(1.0)) * upper);
    QV_TRY(health, require_number(props["health"], "target health error"));
    // Regeneration may fall back to the document's value, while health and lifetime must be
    // present in the entry itself.
    auto regeneration = read_number(props["healthRegen"]).or_else([&] {
      return read_number(document["health_regenerate_rate"]);
    });
    if (!regeneration) return conversion_error("target healthRegen error");
    QV_TRY(lifetime, require_number(props["lifetime"], "target lifetime error"));
    QV_TRY(model_name, require_text(props["model"], "target model error"));
    auto model = convert_legacy_target_model(model_name);
    if (!model) return conversion_error("target model error");
    t.health = health;
    t.health_regeneration = *regeneration;
    // Entry lifetimes are divided by 1000, so 1500 is stored as 1.5; single_target stores the
    // document's lifetime undivided.
    t.lifetime = lifetime / 1000.0;
    t.model = std::move(*model);
    // The place of i within moving becomes the movement index. With moving {1, 2}, target 2 gets
    // movement 1, and target 0 is not found and keeps no movement.
    const auto at = std::lower_bound(moving.begin(), moving.end(), i);
    if (at != moving.end() && *at == i) t.movement = static_cast<std::uint32_t>(at - moving.begin());
    t.collider = false;
    list.push_back(std::move(t));
  }
  return list;
}

// Core fields come from the document and the optional feature groups from the config's weapon
// object. clip_size is passed in already read, and an empty one means that the weapon has no clip.
Converted<weapon::WeaponConfig> convert_legacy_weapon(const Value& document, const Value& config,
                                                     std::optional<std::uint64_t> clip_size) {
  weapon::WeaponConfig w;
  QV_TRY(interval, require_number(document["weapon_fire_rate"], "weapon fire_rate error"));
  // The legacy value is the time between shots, so it is inverted into a rate: an interval of 100
  // gives 600.
  w.fire_rate = 60000.0 / interval;
  const auto automatic = read_signed(document["weapon_automatic"]);
  if (!automatic) return conversion_error("weapon automatic error");
  // The field must be readable as a whole number, but just the value 1 turns automatic fire on.
  w.automatic = *automatic == 1;

  const Value& cfg = config["weapon"];
  w.damage = read_number(cfg["damage"]).value_or(1.0);
  // A weapon without damageFallOff passes here, because read_legacy_curve returns an empty curve
  // for a value that is not an array; a malformed segment still fails.
  QV_TRY(fall_off, curve::read_legacy_curve(cfg["damageFallOff"]));
  w.damage_fall_off = std::move(fall_off);
  QV_TRY(crit, read_decimal_f64(document["crit_dmg_multiplier"], "crit dmg multiplier error",
                                "crit dmg multiplier parse error"));
  w.critical_hit_multiplier = crit;

  // 99999 marks a weapon without a clip, and a missing size is mapped to the same number. The clip
  // fields are then not read, so they may be absent.
  const std::uint32_t size = clip_size ? low32(*clip_size) : 99999u;
  if (size != 99999u) {
    QV_TRY(reload, require_number(document["clip_reload_time"], "clip reload time error"));
    QV_TRY(decrement,
           require_unsigned(document["clip_decrement_on_hit"], "clip decrement on hit error"));
    QV_TRY(refresh,
           require_unsigned(document["clip_reload_on_death"], "clip refresh on kill error"));
    // The first flag is inverted: it is true when clip_decrement_on_hit is 0. The second is true
    // when clip_reload_on_death is 1. The reload time is divided by 1000, so 2500 becomes 2.5.
    w.clip = weapon::ClipConfig{size, reload / 1000.0, decrement == 0, refresh == 1};
  }

  // This group and those below are optional: one that is not an object is skipped. Once present, a
  // group must convert fully, and an error inside it fails the whole weapon.
  if (const Value& g = cfg["ads"]; g.is_object()) {
    QV_TRY(a, ads(g));
    w.ads = a;
  }
  if (const Value& g = cfg["spread"]; g.is_object()) {
    QV_TRY(s, spread(g));
    w.spread = s;
  }
  if (const Value& g = cfg["recoil"]; g.is_object()) {
    QV_TRY(r, recoil(g));
    w.recoil = std::move(r);
  }
  if (const Value& g = cfg["tagging"]; g.is_object()) {
    QV_TRY(strength, f32_of(g, "taggingStrength", "taggingStrength error"));
    QV_TRY(duration, f32_of(g, "taggingDuration", "taggingDuration error"));
    w.tagging = weapon::TaggingConfig{strength, duration};
  }
  if (const Value& g = cfg["projectile"]; g.is_object()) {
    QV_TRY(speed, f32_of(g, "projectileSpeed", "projectileSpeed error"));
    QV_TRY(gravity, f32_of(g, "projectileGravity", "projectileGravity error"));
    QV_TRY(drag, f32_of(g, "projectileDragCoefficient", "projectileDragCoefficient error"));
    w.projectile = weapon::ProjectileConfig{speed, gravity, drag};
  }
  if (const Value& g = cfg["shotgun"]; g.is_object()) {
    const Value& pattern = g["pattern"];
    // Unlike sprayPattern, the shotgun pattern has separate messages for a value that is not an
    // array and for an entry that gives no point.
    if (!pattern.is_array()) return conversion_error("shotgun pattern error");
    auto points = pattern_points(pattern);
    if (!points) return conversion_error("shotgun pattern value error");
    w.shotgun = weapon::ShotgunConfig{std::move(*points)};
  }
  if (const Value& g = cfg["burstFire"]; g.is_object()) {
    QV_TRY(count, require_unsigned(g["count"], "burstFire count error"));
    QV_TRY(delay, require_number(g["delay"], "burstFire delay error"));
    w.burst_fire = weapon::BurstFireConfig{low32(count), delay};
  }
  return w;
}

std::optional<PlayerMovementConfig> convert_legacy_player_movement(const Value& config,
                                                                   double walk_speed) {
  // Written as a negated comparison so that NaN is refused along with zero and negative speeds;
  // the player then gets no movement config.
  if (!(walk_speed > 0.0)) return std::nullopt;
  const Value& movement = config["movement"];
  PlayerMovementConfig m;
  m.walk_speed = to_f32(walk_speed);
  m.friction = to_f32(read_number(movement["friction"]).value_or(5.2));
  m.acceleration = to_f32(read_number(movement["acceleration"]).value_or(5.5));
  // There is no separate legacy field for the air value here, so it follows the ground
  // acceleration, including its default of 5.5.
  m.air_acceleration = m.acceleration;
  return m;
}

// The camera's own limit wins. Without one, the document's adapt_for_fov is used, so if both
// camera limits are missing the minimum and maximum end up equal.
std::optional<double> legacy_fov_limit(std::optional<double> limit, const Value& document) {
  if (limit) return limit;
  return read_number(document["adapt_for_fov"]);
}

Converted<FovType> parse_legacy_fov_type(std::string_view text) {
  // Wrapping the text in a JSON value reuses the FovType reader, so the accepted spellings are the
  // same as for that type elsewhere.
  auto type = json::from_value<FovType>(Value(text));
  if (!type) return conversion_error("fovType error", type.error().message);
  return *type;
}

Converted<GameSettings> convert_legacy_drill(const Value& document) {
  using target::TargetSpawningMode;
  // 1. The configuration text.
  const std::string* config_text = read_text(document["config"]);
  if (config_text == nullptr) return conversion_error("missing config");
  auto parsed = json::parse(*config_text);
  if (!parsed) return conversion_error("Invalid JSON", parsed.error().message);
  // config refers into parsed, which lives until the function returns; anything stored in the
  // result must own its data.
  const Value& config = *parsed;

  // 2. The single movement pattern.
  std::optional<target::TargetMovementConfig> single_movement;
  // This flag chooses between the two target forms, in step 5 and again in step 10, and both steps
  // must follow the same choice for the movement indices to fit.
  const bool has_target_array = config["targets"].is_array();
  if (!config.is_null() && config["movement"].is_object()) {
    // With a targets array, movement is converted per target in step 10, so nothing is done with
    // the shared movement object here.
    if (!has_target_array) {
      QV_TRY(m, weighted_estimation::convert_legacy_movement(
                    config["movement"], read_number(document["turn_frame_frequency"])));
      single_movement = std::move(m);
    }
  } else {
    // This runs even when there is a targets array. The result is then left unused, but a failure
    // here still ends the conversion.
    QV_TRY(m, weighted_estimation::convert_legacy_target_motion(document));
    single_movement = std::move(m);
  }

  // 3. Clip size.
  const std::optional<std::uint64_t> clip_size = read_unsigned(document["clip_size"]);

  // 4. Spawn mode.
  const TargetSpawningMode mode = target::read_legacy_spawn_mode(document);
  // These modes are refused before the targets are read, so the mode is reported ahead of errors
  // in the target fields.
  if (mode == TargetSpawningMode::FixedLocations || mode == TargetSpawningMode::Peripheral ||
      mode == TargetSpawningMode::Spawn180) {
    return conversion_error("Unsupported target spawning mode " +
                            std::string(target::to_string(mode)));
  }

  GameSettings out;
  const PlayerStart player = out.player;

  // 5. Targets.
  if (has_target_array) {
    const Value& entries = config["targets"];
    QV_TRY(list, convert_legacy_target_list(entries, config, document,
                                            moving_target_positions(entries)));
    out.targets = std::move(list);
  } else {
    QV_TRY(list, single_target(config, document, single_movement.has_value()));
    out.targets = std::move(list);
  }

  // 6. and 7. Target count and spawners.
  QV_TRY(num_targets, require_unsigned(document["num_targets"], "num_targets error"));
  // Needs the finished target list, because each spawner names every target index from 0 up to its
  // size.
  QV_TRY(spawning, spawners(config, document, mode, num_targets, out.targets.size()));
  out.target_spawning = std::move(spawning);

  // 8. Meta.
  QV_TRY(id, require_unsigned(document["id"], "id error"));
  QV_TRY(name, require_text(document["name"], "name error"));
  QV_TRY(duration, require_number(document["duration"], "duration error"));
  // The description is the one optional meta field; a missing one becomes empty text, while id,
  // name and duration must be present.
  const std::string* description = read_text(document["game_type_description"]);
  out.meta = DrillMeta{id, std::move(name), description != nullptr ? *description : std::string()};
  out.duration = duration;

  // 9. Objective and misses.
  QV_TRY(kind, objective(document));
  out.objective = kind;
  QV_TRY(misses, require_unsigned(document["shots_per_target"], "target_misses error"));
  // 99999 and above are stored as 0, while smaller counts are kept, so 3 stays 3. The comparison
  // also keeps the cast within 32 bits.
  out.target_misses = misses < 99999 ? static_cast<std::uint32_t>(misses) : 0u;

  // 10. Movement list.
  if (has_target_array) {
    // Each moving target already holds its position among the moving entries, so this list has to
    // follow that same order.
    QV_TRY(movements,
           weighted_estimation::convert_legacy_target_movements(config["targets"], document));
    out.target_movement = std::move(movements);
  } else {
    // Cleared first so that the single movement lands at index 0, where single_target points,
    // whatever the list held by default.
    out.target_movement.clear();
    if (single_movement) out.target_movement.push_back(std::move(*single_movement));
  }

  // 11. Weapon.
  QV_TRY(weapon, convert_legacy_weapon(document, config, clip_size));
  out.weapon = std::move(weapon);

  // 12. Level.
  QV_TRY(level_model, require_text(document["level_model"], "level model error"));
  // The name check allows spaces, so without trimming, stray ones at either end would become part
  // of the scene address.
  auto url = legacy_level_url(trim(level_model));
  if (!url) return conversion_error("level model error");
  const auto custom = read_unsigned(document["level_custom_textures"]);
  // Custom textures are on when the field is missing; when it is present, just the value 1 turns
  // them on.
  out.map = level::GltfMap{std::move(*url), custom ? *custom == 1 : true};

  // 13. Player movement.
  const Value& speed = document["player_movement_speed"];
  out.movement.reset();
  // A null speed means the default of 4.0. A number is used as given, and one that is not above
  // zero leaves movement empty, as does a value of another type such as text.
  if (speed.is_null()) {
    out.movement = convert_legacy_player_movement(config, 4.0);
  } else if (speed.is_number()) {
    out.movement = convert_legacy_player_movement(config, *speed.number());
  }

  // 14. Camera.
  const Value& camera = config["camera"];
  // Zero, negative and missing limits all mean that there is no limit on the field of view.
  auto positive = [](std::optional<double> v) -> std::optional<float> {
    if (v && *v > 0.0) return to_f32(*v);
    return std::nullopt;
  };
  out.min_fov = positive(legacy_fov_limit(read_number(camera["fovMin"]), document));
  out.max_fov = positive(legacy_fov_limit(read_number(camera["fovMax"]), document));
  out.fov_type = FovType::Horizontal;
  // Horizontal stays in place when fovType is absent, but text that is present and not recognised
  // fails the conversion.
  if (const std::string* fov_type = read_text(camera["fovType"])) {
    QV_TRY(type, parse_legacy_fov_type(*fov_type));
    out.fov_type = type;
  }

  // 15. Volumes.
  auto offset = [&](std::string_view key) {
    return to_f32(read_number(document[key]).value_or(0.0));
  };
  // Replaces the default volumes with a point at index 0, moved by the start offsets, and a cuboid
  // at index 1. Missing offsets count as 0. The quaternion takes w first, so the cuboid has no
  // rotation.
  out.volumes = {
      level::PointVolume{glm::vec3(offset("player_start_x_offset"), offset("player_start_y_offset"),
                                   offset("player_start_z_offset"))},
      level::CuboidVolume{glm::vec3(0.0f, 0.0f, -11.0f), glm::vec3(32.0f, 18.0f, 3.0f),
                          glm::quat(1.0f, 0.0f, 0.0f, 0.0f)}};

  // 16. Return to centre.
  QV_TRY(rtc, require_unsigned(document["return_to_centre"], "return to centre error"));
  out.return_to_centre.reset();
  // The legacy flag is inverted: 0 sets the point to return to, and other values leave it empty
  // after the reset above.
  if (rtc == 0) out.return_to_centre = glm::vec3(0.0f, 0.0f, -40.0f);

  // 17. Scripted rules.
  QV_TRY(rules, convert_legacy_dynamic_actions(config["conditionalActions"]));
  out.dynamic_actions = std::move(rules);

  // 18. and 19. Requirements and assembly.
  out.requirements = requirements(document);
  // The player start keeps the default read when out was created; the document's start offsets go
  // into the first volume instead.
  out.player = player;
  out.spawning_mode = mode;
  return out;
}

// Takes the id straight from the document, so the message can name the drill even when conversion
// failed before reaching its id step. An unreadable id is shown as "?", and an id of 42 ends the
// text with "(42)".
std::string unsupported_drill_text(const ConversionError& error, const Value& document) {
  std::string id = "?";
  // fmt writes the shortest text that reads back, without a ".0" on whole numbers.
  if (auto n = read_number(document["id"])) id = fmt::format("{}", *n);
  return fmt::format("Sorry, this drill config is no longer supported. Reason: {} ({})",
                     error.display(), id);
}

}  // namespace qv_config::game_config::compat
