/*
 * Pins down how older JSON drill documents become GameSettings, and which message comes back when
 * one cannot. Each convert_legacy_drill() test starts from base_document(), which puts a
 * configuration text inside an otherwise valid flat document, then changes members with set() or
 * erase() and compares the result with hand-built expected values or an exact error text. Where a
 * converted drill has to be playable, the tests go on to validate(), a second and stricter stage
 * after conversion. The smaller converters for target lists and weapons, and the resource name
 * check, are also called directly. Every test builds its own documents, so they share no mutable
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "documents.hpp"
#include "qv_config/game_config/compat/drill.hpp"

namespace qv_config::game_config::compat {
namespace {

using compat_test::base_document;
using compat_test::parse;
using compat_test::set;
using json::Value;
namespace t = target;

// Fills the optional groups that the minimal document leaves out, from fall-off and ads to burst
// fire. It has no maxSize and no upper field of view, so the test sees those two come from the
// flat members target_size and adapt_for_fov. The third number in the first shotgun pellet is
// surplus and must be dropped.
const char* full_config = R"({
  "movement": {"friction": 8, "acceleration": 12, "minSpeed": 2, "maxSpeed": 4,
               "pattern": "MovementX", "minTurnFreq": 0.5, "maxTurnFreq": 1.5},
  "target": {"minSize": 0.5},
  "spawn": {"spawnOrder": "random"},
  "camera": {"fovMin": 80, "fovType": "h4:3"},
  "weapon": {
    "damage": 25,
    "damageFallOff": [{"type": "linear", "time": 0, "value": 1}, {"type": "linear", "time": 10, "value": 0.5}],
    "ads": {"zoomAmount": 2, "secondaryZoomAmount": 4, "zoomDuration": 0.2, "zoomType": "fov_focal",
            "adsControlMode": "toggle", "adsSpeedModifier": 0.5, "adsFireRateModifier": 0.75,
            "adsUnscopeOnShot": true, "adsFiringInaccuracy": 0.1, "adsWalkingInaccuracy": 0.2,
            "adsRunningInaccuracy": 0.3, "adsRecoilScale": 0.4},
    "spread": {"spreadMin": 0.2, "spreadMax": 1.5, "spreadDecaySpeed": 1.8, "spreadIncrement": 0.2,
               "walkingInaccuracy": 2, "runningInaccuracy": 8},
    "recoil": {"sprayPattern": [[0, 0.1], [0, 0.2]], "recoilResetBullet": 2, "recoilResetTime": 0.5,
               "recoilMaxDecaySpeed": 30, "recoilTracking": 0.5, "extraViewPunch": 1.5},
    "tagging": {"taggingStrength": 0.5, "taggingDuration": 0.25},
    "projectile": {"projectileSpeed": 500, "projectileGravity": 9.81, "projectileDragCoefficient": 0.1},
    "shotgun": {"pattern": [[1, 2, 9], [-1, 0]]},
    "burstFire": {"count": 3, "delay": 0.05}
  },
  "conditionalActions": [
    {"condition": "hits", "value": 5, "actions": [{"action": "endGame"}], "repeatNumber": 2}
  ]
})";

// Sets flat members on top of full_config, so that both sources feed one result. A member added to
// the converter needs its value here and an expectation below, or a mix-up between neighbouring
// fields goes unnoticed.
TEST(ConvertLegacyDrill, TypicalDocumentFieldByField) {
  // The configuration travels as text inside the document's "config" member and is parsed during
  // conversion, not here. That is why broken configuration text can be handed to base_document()
  // in later tests.
  Value d = base_document(full_config);
  set(d, "clip_size", 30);
  set(d, "clip_reload_time", 1500);
  set(d, "clip_decrement_on_hit", 0);
  set(d, "clip_reload_on_death", 1);
  set(d, "weapon_fire_rate", 50);
  set(d, "weapon_automatic", 1);
  set(d, "target_size", 2);
  set(d, "target_grounded", 1);
  set(d, "adapt_for_fov", 103);
  set(d, "player_movement_speed", 6.5);
  set(d, "player_start_z_offset", 2);
  set(d, "return_to_centre", 0);
  set(d, "level_model", " arena ");
  set(d, "targets_destroyed_score", 12.9);
  set(d, "accuracy_score", 0.5);
  set(d, "time_destroy_score", 0.0);
  set(d, "crit_hit_score", -5);
  // Conversion returns either settings or an error. The ASSERT on the next line must stay ahead of
  // the dereference, since everything after it reads through a reference into r.
  auto r = convert_legacy_drill(d);
  ASSERT_TRUE(r) << r.error().message;
  const GameSettings& g = *r;

  EXPECT_EQ(g.meta, (DrillMeta{5261, "Sixshot", "<p>Six targets</p>"}));
  EXPECT_EQ(g.duration, 60.0);
  EXPECT_EQ(g.objective, ObjectiveKind::Kills);
  EXPECT_EQ(g.target_misses, 3u);
  EXPECT_EQ(g.spawning_mode, t::TargetSpawningMode::RandomInSpawnArea);

  ASSERT_EQ(g.targets.size(), 1u);
  // Expected values are built on a default TargetConfig and compared whole, so a field the
  // converter sets unexpectedly also fails the test.
  t::TargetConfig target;
  // The lower end is the configuration's minSize of 0.5. With no maxSize given, the upper end
  // falls back to the flat target_size of 2.
  target.size = rand::F32Generator::uniform(0.5f, 2.0f);
  target.model = t::ShapeModel{t::Sphere{}};
  // An index into g.target_movement, not a count. It is valid only because that list holds one
  // entry, asserted next.
  target.movement = 0;
  target.health = 100;
  target.health_regeneration = 0;
  target.lifetime = 4;
  EXPECT_EQ(g.targets[0], target);

  ASSERT_EQ(g.target_movement.size(), 1u);
  // std::get throws if the variant holds another movement kind, which ends the test here instead
  // of comparing the wrong type.
  const auto& m = std::get<t::IndependentXYZ>(g.target_movement[0]);
  EXPECT_EQ(m.speed, rand::F32Generator::uniform(2.0f, 4.0f));
  EXPECT_EQ(m.acceleration, 12.0f);
  // MovementX puts the whole direction on x, so x gets 1 and y gets 0. The configured acceleration
  // of 12 is kept apart in m.acceleration and does not scale the axis values.
  EXPECT_EQ(m.x, t::AxisMovement(t::Turning{1.0f}));
  EXPECT_EQ(m.y, t::AxisMovement(t::Turning{0.0f}));
  EXPECT_EQ(m.directional_randomness, glm::vec3(0.75f));
  EXPECT_TRUE(m.reset_timer_on_wall_hit);
  ASSERT_EQ(m.timers.size(), 1u);
  EXPECT_EQ(m.timers[0].action, t::TargetMovementAction(t::Turn{axes::Axes::XYZ}));
  // The turn interval is drawn evenly between minTurnFreq and maxTurnFreq. Despite their names,
  // both are used as lengths of time, here 0.5 to 1.5.
  EXPECT_EQ(m.timers[0].interval, rand::F64Generator::uniform(0.5, 1.5));

  ASSERT_EQ(g.target_spawning.size(), 1u);
  t::SpawnerConfig spawner;
  spawner.targets = {0};
  // Refers to g.volumes[1], the cuboid checked further down. Entry 0 is the point volume for the
  // player start, so the order of the volumes matters to this reference.
  spawner.volumes = {t::VolumeRef{1, 1}};
  spawner.time_between_targets = 0.25;
  // Comes from "spawnOrder": "random" in the configuration. The spelling is case sensitive:
  // FlatMemberReadings shows that "Random" gives Ordered instead.
  spawner.target_schedule = t::ScheduleType::UniformRandom;
  spawner.volume_schedule = t::ScheduleType::UniformRandom;
  // The flat document stores both distances as strings holding numbers. Giving them as plain JSON
  // numbers is an error, as the table of bad members shows.
  spawner.distance_from_targets_min = 2.5f;
  spawner.distance_from_targets_max = 10.0f;
  spawner.grounded = true;
  // A random spawn mode makes a single spawner that keeps all num_targets targets alive, whereas
  // AlternatingAreas makes one spawner per target with a limit of 1.
  spawner.max_targets = 3;
  EXPECT_EQ(g.target_spawning[0], spawner);

  const weapon::WeaponConfig& w = g.weapon;
  // The old member is the gap between shots in milliseconds and the new one is shots per minute,
  // so 60000 / 50 = 1200.
  EXPECT_EQ(w.fire_rate, 1200.0);
  EXPECT_TRUE(w.automatic);
  EXPECT_EQ(w.damage, 25.0);
  EXPECT_EQ(w.damage_fall_off,
            (curve::CurveConfig<double>(curve::Linear<double>{{{0.0f, 1.0}, {10.0f, 0.5}}})));
  EXPECT_EQ(w.critical_hit_multiplier, 2.0);
  // The reload time goes from 1500 milliseconds to 1.5 seconds. Both flags are expected true
  // although clip_decrement_on_hit is 0 and clip_reload_on_death is 1, so the two old members have
  // opposite senses.
  EXPECT_EQ(w.clip, (weapon::ClipConfig{30, 1.5, true, true}));
  // The single zoomType "fov_focal" is split in two: Fov for the main zoom and Focal for the
  // secondary one.
  weapon::WeaponConfigAds ads{2.0f, 4.0f, 0.2f, weapon::AdsScalingMode::Fov,
                              weapon::AdsScalingMode::Focal, weapon::AdsControlMode::Toggle,
                              0.5f, 0.75, true, 0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(w.ads, ads);
  EXPECT_EQ(w.spread, (weapon::SpreadConfig{0.2f, 1.5f, 1.8f, 0.2f, 2.0f, 8.0f}));
  EXPECT_EQ(w.recoil, (weapon::RecoilConfig{{{0.0f, 0.1f}, {0.0f, 0.2f}}, 2u, 0.5f, 30.0f, 0.5f, 1.5f}));
  EXPECT_EQ(w.tagging, (weapon::TaggingConfig{0.5f, 0.25f}));
  EXPECT_EQ(w.projectile, (weapon::ProjectileConfig{500.0f, 9.81f, 0.1f}));
  // Only the first two numbers of a pellet are used, so [1, 2, 9] becomes {1, 2}. A pellet with
  // fewer than two is an error.
  EXPECT_EQ(w.shotgun, (weapon::ShotgunConfig{{{1.0f, 2.0f}, {-1.0f, 0.0f}}}));
  EXPECT_EQ(w.burst_fire, (weapon::BurstFireConfig{3, 0.05}));

  // The level name was set as " arena " and is trimmed before it is put into the scene path. An
  // untrimmed name would point at a file that has the spaces in it.
  EXPECT_EQ(g.map, level::MapConfig(level::GltfMap{"3dGame/assets/scenes/arena.glb#Scene0", false}));
  // Friction 8 and acceleration 12 come from the configuration's movement group, and acceleration
  // fills two fields. The speed of 6.5 comes from the flat player_movement_speed.
  EXPECT_EQ(g.movement, (PlayerMovementConfig{0, 6.5f, 0, 8.0f, 12.0f, 12.0f, 0}));
  EXPECT_EQ(g.min_fov, 80.0f);
  // adapt_for_fov supplies the upper bound here because fovMin already gave the lower one. Without
  // fovMin, the same member also sets min_fov.
  EXPECT_EQ(g.max_fov, 103.0f);
  EXPECT_EQ(g.fov_type, FovType::Horizontal4By3);
  ASSERT_EQ(g.volumes.size(), 2u);
  // The player's start is a point whose z is player_start_z_offset, here 2.
  EXPECT_EQ(g.volumes[0], level::Volume(level::PointVolume{{0.0f, 0.0f, 2.0f}}));
  // glm's quaternion constructor takes w first, so these four numbers are the identity and the
  // cuboid is not rotated.
  EXPECT_EQ(g.volumes[1], level::Volume(level::CuboidVolume{{0.0f, 0.0f, -11.0f},
                                                            {32.0f, 18.0f, 3.0f},
                                                            glm::quat(1.0f, 0.0f, 0.0f, 0.0f)}));
  EXPECT_EQ(g.player, GameSettings().player);
  // A return_to_centre of 0 still yields a point, while 1 yields none. The member therefore cannot
  // be read as an ordinary on switch.
  EXPECT_EQ(g.return_to_centre, glm::vec3(0.0f, 0.0f, -40.0f));
  ASSERT_EQ(g.dynamic_actions.size(), 1u);
  EXPECT_EQ(g.dynamic_actions[0],
            (action::ScriptRule{action::Hit{5}, {action::EndGame{}}, 2}));
  // Each score converts by its own rule: 12.9 loses its fraction and becomes 12, -5 is raised to 0
  // because the field is unsigned, and a time of 0.0 means no requirement, so it is left empty.
  EXPECT_EQ(g.requirements, (DrillRequirements{12u, 0u, 0.5f, std::nullopt}));
  // The drill check has to accept the same object. Field comparisons alone would not show a
  // dangling index or a range that play rejects.
  EXPECT_TRUE(g.validate()) << g.validate().error().message;
}

// What conversion lets through but play could not use is refused by the drill check, naming it.
TEST(ConvertLegacyDrill, ConvertedValuesPlayCannotUseFailTheCheck) {
  const struct {
    // In the first case 1e308 is a valid JSON number and fits a double, but it is far beyond what
    // a float can hold, so the speed maximum ends up not finite. In the second, a fall-off curve
    // with one point converts but gives nothing to interpolate between.
    const char* config;
    const char* error;
  } cases[] = {
      {R"({"movement": {"friction": 8, "acceleration": 12, "minSpeed": 2, "maxSpeed": 1e308,)"
         R"( "pattern": "MovementX", "minTurnFreq": 0.5, "maxTurnFreq": 1.5}})",
       "target_movement[0].speed maximum must be a finite number"},
      {R"({"weapon": {"damageFallOff": [{"type": "linear", "time": 10, "value": 0.5}]}})",
       "weapon.damage_fall_off needs at least two points at distinct finite times; it has 1"},
  };
  for (const auto& c : cases) {
    auto converted = convert_legacy_drill(base_document(c.config));
    ASSERT_TRUE(converted) << c.config << ": " << converted.error().message;
    auto checked = converted->validate();
    ASSERT_FALSE(checked) << c.config;
    // Looks for the text inside the message, not for equality, so the check may add detail around
    // it.
    EXPECT_NE(checked.error().message.find(c.error), std::string::npos) << checked.error().message;
  }
}

TEST(ConvertLegacyDrill, MinimalDocumentTakesTheDefaults) {
  // null and an array are valid JSON but have no members, so they act like an empty object and
  // every configuration value takes its default. Text that does not parse is different and fails
  // with "Invalid JSON".
  for (const char* config : {"{}", "null", "[1]"}) {
    auto r = convert_legacy_drill(base_document(config));
    ASSERT_TRUE(r) << config << ": " << r.error().message;
    const GameSettings& g = *r;
    EXPECT_TRUE(g.target_movement.empty());
    EXPECT_FALSE(g.targets[0].movement);
    // With neither a configured size nor a target_size, both ends are 1, which makes the range a
    // fixed size.
    EXPECT_EQ(g.targets[0].size, rand::F32Generator::uniform(1.0f, 1.0f));
    EXPECT_EQ(g.weapon.damage, 1.0);
    // An absent group must stay absent and not become a group of zeros. Since the fields are
    // joined with ||, a failure does not say which one was filled.
    EXPECT_FALSE(g.weapon.damage_fall_off || g.weapon.clip || g.weapon.ads || g.weapon.spread ||
                 g.weapon.recoil || g.weapon.tagging || g.weapon.projectile ||
                 g.weapon.shotgun || g.weapon.burst_fire);
    EXPECT_EQ(g.weapon.fire_rate, 600.0);
    // The 4 comes from the flat document. The friction of 5.2 and acceleration of 5.5 are the
    // fallbacks used when the configuration has no movement group.
    EXPECT_EQ(g.movement, (PlayerMovementConfig{0, 4.0f, 0, 5.2f, 5.5f, 5.5f, 0}));
    EXPECT_FALSE(g.min_fov || g.max_fov || g.return_to_centre);
    EXPECT_EQ(g.fov_type, FovType::Horizontal);
    EXPECT_TRUE(g.dynamic_actions.empty());
    EXPECT_EQ(g.requirements, DrillRequirements{});
    EXPECT_EQ(g.map, level::MapConfig(level::GltfMap{"3dGame/assets/scenes/DefaultRoom.glb#Scene0", false}));
    EXPECT_TRUE(g.validate()) << g.validate().error().message;
  }
}

// One document per message, each breaking one member of the valid base.
TEST(ConvertLegacyDrill, EachBadMemberHasItsMessage) {
  const struct {
    // The member of the flat document to change. A "-" here leaves the document alone, and then
    // only the config text is at fault and value is not used.
    const char* key;
    // Number spelling matters: 5.0 is refused for num_targets and 1.0 for weapon_automatic,
    // because members that need an integer do not accept a number written with a fraction. Hence
    // the values are kept as JSON text and parsed, not written as C++ numbers.
    const char* value;  // JSON; "-" removes the member
    // Goes into the document as a string. When key is "config", that string is then removed or
    // replaced; an object in its place counts as "missing config", because only text is accepted.
    const char* config;
    const char* message;
  } cases[] = {
      {"config", "-", "{}", "missing config"},
      {"config", R"({"a":1})", "{}", "missing config"},
      {"-", "", "{} x", "Invalid JSON"},
      {"-", "", R"({"movement":{"minSpeed":1}})", "target max_speed error"},
      {"spawn_mode", "-", "{}", "Unsupported target spawning mode FixedLocations"},
      {"spawn_mode", R"("Peripheral")", "{}", "Unsupported target spawning mode Peripheral"},
      {"spawn_mode", R"("180")", "{}", "Unsupported target spawning mode Spawn180"},
      {"-", "", R"({"targets":[{}]})", "target health error"},
      {"target_health", R"("5")", "{}", "target health error"},
      {"health_regenerate_rate", "-", "{}", "target health regeneration error"},
      {"target_lifetime", "true", "{}", "target lifetime error"},
      {"target_model", "7", "{}", "target model error"},
      {"target_model", R"("../../secret")", "{}", "target model error"},
      {"target_model", R"("a/b")", "{}", "target model error"},
      {"target_model", R"("x?y=1")", "{}", "target model error"},
      {"target_model", R"("x%2e")", "{}", "target model error"},
      {"num_targets", "5.0", "{}", "num_targets error"},
      {"num_targets", R"("5")", "{}", "num_targets error"},
      {"time_between_targets", "-", "{}", "time_between_targets error"},
      {"position_min_dist", "2", "{}", "position min dist error"},
      {"position_min_dist", R"("2,5")", "{}", "position min dist parse error"},
      {"position_max_dist", "-", "{}", "position max dist error"},
      {"position_max_dist", R"(" 3")", "{}", "position max dist parse error"},
      {"id", R"("abc")", "{}", "id error"},
      {"name", "-", "{}", "name error"},
      {"duration", R"("60")", "{}", "duration error"},
      {"primary_metric", "1", "{}", "objective error"},
      {"primary_metric", R"("Hits")", "{}", "Invalid objective"},
      {"shots_per_target", "3.0", "{}", "target_misses error"},
      {"-", "", R"({"movement":{"minSpeed":1,"maxSpeed":2},"targets":[{"properties":{"health":1,"lifetime":1,"model":"Target_Cube"}}]})",
       "target min_speed error"},
      {"weapon_fire_rate", "-", "{}", "weapon fire_rate error"},
      {"weapon_automatic", "1.0", "{}", "weapon automatic error"},
      {"weapon_automatic", "true", "{}", "weapon automatic error"},
      {"-", "", R"({"weapon":{"damageFallOff":[{"type":"Linear","time":0,"value":1}]}})",
       "unknown variant `Linear`, expected one of `constant`, `linear`, `cubic`"},
      {"crit_dmg_multiplier", "2", "{}", "crit dmg multiplier error"},
      {"crit_dmg_multiplier", R"("x2")", "{}", "crit dmg multiplier parse error"},
      {"clip_size", "30", "{}", "clip reload time error"},
      {"-", "", R"({"weapon":{"ads":{}}})", "zoomAmount error"},
      {"-", "", R"({"weapon":{"ads":{"zoomAmount":1}}})", "zoomDuration error"},
      {"-", "", R"({"weapon":{"ads":{"zoomAmount":1,"zoomDuration":1,"zoomType":"FOV"}}})",
       "Invalid ads scaling mode"},
      {"-", "", R"({"weapon":{"ads":{"zoomAmount":1,"zoomDuration":1,"zoomType":"fov"}}})",
       "Invalid ads control mode"},
      {"-", "", R"({"weapon":{"ads":{"zoomAmount":1,"zoomDuration":1,"zoomType":"fov","adsControlMode":"hold"}}})",
       "adsSpeedModifier error"},
      {"-", "", R"({"weapon":{"spread":{"spreadMin":1}}})", "spreadMax error"},
      {"-", "", R"({"weapon":{"recoil":{"sprayPattern":{}}}})", "sprayPattern error"},
      {"-", "", R"({"weapon":{"recoil":{"sprayPattern":[[0]]}}})", "sprayPattern error"},
      {"-", "", R"({"weapon":{"recoil":{"sprayPattern":[]}}})", "recoilResetTime error"},
      {"-", "", R"({"weapon":{"tagging":{"taggingStrength":1}}})", "taggingDuration error"},
      {"-", "", R"({"weapon":{"projectile":{}}})", "projectileSpeed error"},
      {"-", "", R"({"weapon":{"shotgun":{"pattern":{}}}})", "shotgun pattern error"},
      {"-", "", R"({"weapon":{"shotgun":{"pattern":[[1,2],[3]]}}})", "shotgun pattern value error"},
      {"-", "", R"({"weapon":{"burstFire":{"count":3.0,"delay":1}}})", "burstFire count error"},
      {"-", "", R"({"weapon":{"burstFire":{"count":3}}})", "burstFire delay error"},
      {"level_model", "1", "{}", "level model error"},
      {"level_model", R"("../maps/x")", "{}", "level model error"},
      {"level_model", R"("https://elsewhere/x")", "{}", "level model error"},
      {"-", "", R"({"camera":{"fovType":"H"}})", "fovType error"},
      {"return_to_centre", "-", "{}", "return to centre error"},
      {"-", "", R"({"conditionalActions":[{"condition":"kills"}]})", "Invalid condition"},
  };
  for (const auto& c : cases) {
    Value d = base_document(c.config);
    if (std::string(c.key) != "-") {
      // Removal is kept apart from setting a wrong type. Several members report the same message
      // for both, but a present string that does not parse as a number has its own "parse error"
      // message.
      if (std::string(c.value) == "-") {
        compat_test::erase(d, c.key);
      } else {
        set(d, c.key, parse(c.value));
      }
    }
    auto r = convert_legacy_drill(d);
    ASSERT_FALSE(r) << c.key << " " << c.value << " " << c.config;
    EXPECT_EQ(r.error().message, c.message) << c.key << " " << c.value << " " << c.config;
  }
}

// The short message is what gets displayed, and the parser's own details are kept separately in
// source. Merging the two would put parser text into what the player reads.
TEST(ConvertLegacyDrill, WrappedErrorsKeepTheirSource) {
  Value d = base_document("{} x");
  auto r = convert_legacy_drill(d);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Invalid JSON");
  EXPECT_FALSE(r.error().source.empty());
  EXPECT_EQ(unsupported_drill_text(r.error(), d),
            "Sorry, this drill config is no longer supported. Reason: Invalid JSON (5261)");
  set(d, "id", 5261.0);
  EXPECT_EQ(unsupported_drill_text(r.error(), d),
            "Sorry, this drill config is no longer supported. Reason: Invalid JSON (5261)");
  set(d, "id", "abc");
  EXPECT_EQ(unsupported_drill_text(r.error(), d),
            "Sorry, this drill config is no longer supported. Reason: Invalid JSON (?)");
}

// Only the first failure is reported, so the order of the conversion steps is visible to users.
// Moving a step in the converter can break these expectations without any message having changed.
TEST(ConvertLegacyDrill, TheEarliestStepReportsWhenSeveralMembersAreBad) {
  Value m = base_document();
  set(m, "target_moving", 1);
  set(m, "movement_pattern", "xy");
  set(m, "target_health", "x");
  // The movement is converted before the target's health is read, so the bad pattern is the one
  // reported.
  EXPECT_EQ(convert_legacy_drill(m).error().message, "Invalid movement pattern xy");
  Value d = base_document();
  set(d, "num_targets", "x");
  set(d, "id", "x");
  // The spawners, which need num_targets, come before the drill's id.
  EXPECT_EQ(convert_legacy_drill(d).error().message, "num_targets error");
  Value e = base_document();
  set(e, "spawn_mode", "Ladder");
  set(e, "position_mode", "Nowhere");
  set(e, "position_min_dist", 1);
  // Ladder mode is resolved first, and it needs a valid position_mode. The position_min_dist given
  // as a number would be an error too, but is read later.
  EXPECT_EQ(convert_legacy_drill(e).error().message, "Invalid spawn position mode");
}

TEST(ConvertLegacyDrill, SpawnModes) {
  using M = t::TargetSpawningMode;
  using S = t::ScheduleType;
  const struct {
    const char* spawn_mode;
    const char* position_mode;
    std::uint64_t num_targets;
    M mode;
    // How many spawners to expect. Only AlternatingAreas ties this to num_targets: 3 targets give
    // 3 spawners, and 0 gives an empty list, which still converts.
    std::size_t spawners;
    // The limit per spawner. Multiplied by the number of spawners it gives num_targets: 1 x 4 for
    // MultiArea and 3 x 1 for AlternatingAreas.
    std::uint32_t max_targets;
    S volume_schedule;
    // Filled for Ladder only, where position_mode selects the axis: Horizontal continues along the
    // first axis and leaves the other two at None.
    std::optional<t::RelativeSpawn> relative;
  } cases[] = {
      {"Random3D", "Random", 3, M::RandomInSpawnArea, 1, 3, S::UniformRandom, std::nullopt},
      {"Random2D", "Random", 3, M::RandomInSpawnArea2D, 1, 3, S::UniformRandom, std::nullopt},
      {"MultiArea", "Random", 4, M::MultiSpawnArea, 1, 4, S::LeastActive, std::nullopt},
      {"AlternatingAreas", "Random", 3, M::AlternatingSpawnArea, 3, 1, S::Ordered, std::nullopt},
      {"AlternatingAreas", "Random", 0, M::AlternatingSpawnArea, 0, 1, S::Ordered, std::nullopt},
      {"Ladder", "Horizontal", 2, M::RelativePositions, 1, 2, S::UniformRandom,
       t::RelativeSpawn{t::RelativeSpawnDirection::StartRandomAndContinue,
                        t::RelativeSpawnDirection::None, t::RelativeSpawnDirection::None}},
  };
  for (const auto& c : cases) {
    Value d = base_document();
    set(d, "spawn_mode", c.spawn_mode);
    set(d, "position_mode", c.position_mode);
    set(d, "num_targets", c.num_targets);
    auto r = convert_legacy_drill(d);
    ASSERT_TRUE(r) << c.spawn_mode << ": " << r.error().message;
    EXPECT_EQ(r->spawning_mode, c.mode) << c.spawn_mode;
    ASSERT_EQ(r->target_spawning.size(), c.spawners) << c.spawn_mode;
    for (const auto& s : r->target_spawning) {
      EXPECT_EQ(s.max_targets, c.max_targets) << c.spawn_mode;
      EXPECT_EQ(s.volume_schedule, c.volume_schedule) << c.spawn_mode;
      EXPECT_EQ(s.relative_spawn, c.relative) << c.spawn_mode;
      // Spawners made for alternating areas are identical copies. The order of areas comes from
      // the Ordered volume schedule, not from giving each spawner a different volume.
      EXPECT_EQ(s, r->target_spawning.front());
    }
  }
}

// One spawner per target: a count the drill check would refuse must not be allocated first.
TEST(ConvertLegacyDrill, AlternatingAreasBeyondTheAliveCapFailsWithoutAllocating) {
  Value d = base_document();
  set(d, "spawn_mode", "AlternatingAreas");
  set(d, "num_targets", std::uint64_t{4294967295});
  auto r = convert_legacy_drill(d);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "target_spawning keeps 4294967295 targets alive in all; at most 1000 are allowed");
  set(d, "num_targets", std::uint64_t{(1ull << 32) + 2});  // low 32 bits: 2
  ASSERT_TRUE(convert_legacy_drill(d));
  EXPECT_EQ(convert_legacy_drill(d)->target_spawning.size(), 2u);

  // Each of those spawners names every target kind: past the pool's cap, none is built either.
  std::string kinds;
  // Builds eleven target kinds, all stationary so that no movement members are needed. The limit
  // applies to spawned targets times kinds: 1000 x 11 = 11000 is over 10000, while 909 x 11 = 9999
  // just fits.
  for (int i = 0; i < 11; ++i) {
    kinds += std::string(i == 0 ? "" : ",") +
             R"({"properties":{"health":1,"lifetime":1,"model":"Target_Cube"},)"
             R"("movement":{"name":"stationary"}})";
  }
  Value many = base_document(R"({"targets":[)" + kinds + "]}");
  set(many, "spawn_mode", "AlternatingAreas");
  set(many, "num_targets", std::uint64_t{1000});
  auto pooled = convert_legacy_drill(many);
  ASSERT_FALSE(pooled);
  EXPECT_EQ(pooled.error().message,
            "target_spawning keeps 1000 targets alive of 11 target kinds, which needs 11000 pooled "
            "targets; at most 10000 are allowed");
  set(many, "num_targets", std::uint64_t{909});
  ASSERT_TRUE(convert_legacy_drill(many));
}

// Collects readings that succeed with a surprising value, which makes them easy to alter by
// accident. Many old members are compared with one exact value, and anything else falls to the
// default without an error.
TEST(ConvertLegacyDrill, FlatMemberReadings) {
  auto convert = [](std::initializer_list<std::pair<const char*, Value>> members,
                    const char* config = "{}") {
    Value d = base_document(config);
    for (const auto& [k, v] : members) set(d, k, v);
    auto r = convert_legacy_drill(d);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    // On failure the EXPECT above has already reported it, and default settings are returned so
    // that the remaining readings are still tried.
    return r ? *r : GameSettings();
  };
  // 99999 is a marker in the old documents and becomes 0, while 99998 is an ordinary count and is
  // kept.
  EXPECT_EQ(convert({{"shots_per_target", 99999}}).target_misses, 0u);
  EXPECT_EQ(convert({{"shots_per_target", 99998}}).target_misses, 99998u);
  EXPECT_EQ(convert({{"spawn_mode", "Random3D"}}, R"({"spawn":{"spawnOrder":"Random"}})")
                .target_spawning[0].target_schedule,
            t::ScheduleType::Ordered);
  // Built-in shapes are recognised by exact spelling, and the 25cm in the name becomes 0.25. In
  // lower case the same name is taken as the name of a mesh file.
  EXPECT_EQ(convert({{"target_model", "Target_Capsule25cm"}}).targets[0].model,
            t::TargetModel(t::ShapeModel{t::Capsule{0.25f}}));
  EXPECT_EQ(convert({{"target_model", "target_capsule25cm"}}).targets[0].model,
            t::TargetModel(t::GltfModel{"3dGame/assets/meshes/target_capsule25cm.glb#Scene0"}));
  EXPECT_EQ(convert({{"target_model", "Old Model-2.v1"}}).targets[0].model,
            t::TargetModel(t::GltfModel{"3dGame/assets/meshes/Old Model-2.v1.glb#Scene0"}));
  EXPECT_EQ(convert({{"target_model", ""}}).targets[0].model,
            t::TargetModel(t::GltfModel{"3dGame/assets/meshes/.glb#Scene0"}));
  // Only the number 1 turns this flag on, so a JSON true gives false. level_custom_textures, next,
  // does accept true but treats 2 as false.
  EXPECT_EQ(convert({{"target_grounded", true}}).target_spawning[0].grounded, false);
  EXPECT_EQ(convert({{"level_custom_textures", true}}).map,
            level::MapConfig(level::GltfMap{"3dGame/assets/scenes/DefaultRoom.glb#Scene0", true}));
  EXPECT_EQ(convert({{"level_custom_textures", 2}}).map,
            level::MapConfig(level::GltfMap{"3dGame/assets/scenes/DefaultRoom.glb#Scene0", false}));
  EXPECT_EQ(convert({{"level_model", ""}}).map,
            level::MapConfig(level::GltfMap{"3dGame/assets/scenes/.glb#Scene0", false}));
  // Zero, a negative speed and a string all mean that the player cannot move, so the whole
  // movement config is absent instead of holding a speed of 0.
  EXPECT_FALSE(convert({{"player_movement_speed", 0}}).movement);
  EXPECT_FALSE(convert({{"player_movement_speed", -1}}).movement);
  EXPECT_FALSE(convert({{"player_movement_speed", "6.5"}}).movement);
  EXPECT_EQ(convert({{"adapt_for_fov", 103}}).min_fov, 103.0f);
  // An explicit fovMin of 0 means no lower bound, and it also stops adapt_for_fov from filling one
  // in.
  EXPECT_FALSE(convert({{"adapt_for_fov", 103}}, R"({"camera":{"fovMin":0}})").min_fov);
  EXPECT_EQ(convert({}, R"({"camera":{"fovType":5}})").fov_type, FovType::Horizontal);
  EXPECT_FALSE(convert({{"return_to_centre", 1}}).return_to_centre);
  // The multiplier is parsed from a string, and "inf" is accepted there as a number.
  EXPECT_EQ(convert({{"crit_dmg_multiplier", "inf"}}).weapon.critical_hit_multiplier, INFINITY);
  EXPECT_EQ(convert({{"weapon_automatic", 2}}).weapon.automatic, false);
  EXPECT_EQ(convert({{"weapon_fire_rate", 1000}}).weapon.fire_rate, 60.0);
  // A clip size that is not a number means no clip, not an error. The reload members are demanded
  // only once a size has been read.
  EXPECT_FALSE(convert({{"clip_size", "30"}}).weapon.clip);
  EXPECT_EQ(convert({}, R"({"weapon":{"ads":5,"recoil":[1]}})").weapon.ads, std::nullopt);
  EXPECT_FALSE(convert({}, R"({"weapon":{"damageFallOff":{}}})").weapon.damage_fall_off);
  EXPECT_FALSE(convert({}, R"({"weapon":{"damageFallOff":[]}})").weapon.damage_fall_off);
  EXPECT_TRUE(convert({}, R"({"conditionalActions":{"a":1}})").dynamic_actions.empty());
  EXPECT_TRUE(convert({}, R"({"conditionalActions":[]})").dynamic_actions.empty());
  EXPECT_EQ(convert({{"targets_destroyed_score", 0}}).requirements.minimum_kills, std::nullopt);
  // 1e12 does not fit the unsigned 32-bit field and is held at its largest value, 4294967295. This
  // differs from num_targets, which wraps around.
  EXPECT_EQ(convert({{"targets_destroyed_score", 1e12}}).requirements.minimum_kills, 4294967295u);
  EXPECT_EQ(convert({{"time_destroy_score", 2.5}}).requirements.maximum_average_kill_time, 2.5);
}

// A configuration "targets" array: targets and movements from its entries, each target pointing
// at its own movement.
TEST(ConvertLegacyDrill, LegacyTargetArray) {
  const char* config = R"({
    "target": {"minSize": 1.5, "maxSize": 3},
    "movement": {"minSpeed": 1, "maxSpeed": 2},
    "targets": [
      {"properties": {"minSize": 0.5, "maxSize": 2, "health": 3, "healthRegen": 0.1,
                      "lifetime": 5000, "model": "Target_Sphere"},
       "movement": {"minSpeed": 1, "maxSpeed": 2, "pattern": "MovementY", "minTurnFreq": 1, "maxTurnFreq": 2}},
      {"properties": {"health": 3, "lifetime": 0, "model": "Target_Cube"},
       "movement": {"name": "stationary"}},
      {"properties": {"health": 4, "lifetime": 1000, "model": "ring"},
       "movement": {"minSpeed": 3, "maxSpeed": 4, "acceleration": 3}}
    ]})";
  Value d = base_document(config);
  set(d, "health_regenerate_rate", 0.7);
  auto r = convert_legacy_drill(d);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->targets.size(), 3u);
  // An entry's sizes are multiplied by the configuration's target sizes: 0.5 x 1.5 = 0.75 and 2 x
  // 3 = 6.
  EXPECT_EQ(r->targets[0].size, rand::F32Generator::uniform(0.75f, 6.0f));
  EXPECT_EQ(r->targets[0].health_regeneration, 0.1);
  // Entry lifetimes are in milliseconds, so 5000 becomes 5 seconds.
  EXPECT_EQ(r->targets[0].lifetime, 5.0);
  EXPECT_EQ(r->targets[0].movement, 0u);
  // The entry gives no sizes of its own, so its factors are 1 and the configured 1.5 to 3 is used
  // as it stands.
  EXPECT_EQ(r->targets[1].size, rand::F32Generator::uniform(1.5f, 3.0f));
  // Without its own healthRegen the entry takes the document's health_regenerate_rate. The first
  // entry shows that its own value of 0.1 wins over 0.7.
  EXPECT_EQ(r->targets[1].health_regeneration, 0.7);
  EXPECT_EQ(r->targets[1].lifetime, 0.0);
  EXPECT_EQ(r->targets[1].movement, std::nullopt);
  // Stationary entries add nothing to target_movement, so the third target points at index 1, not
  // 2. Using the entry's position would run past the end of the two movements.
  EXPECT_EQ(r->targets[2].movement, 1u);
  EXPECT_EQ(r->targets[2].model, t::TargetModel(t::GltfModel{"3dGame/assets/meshes/ring.glb#Scene0"}));
  ASSERT_EQ(r->target_movement.size(), 2u);
  EXPECT_EQ(std::get<t::IndependentXYZ>(r->target_movement[0]).y, t::AxisMovement(t::Turning{1.0f}));
  EXPECT_EQ(std::get<t::IndependentXYZ>(r->target_movement[1]).acceleration, 3.0f);
  EXPECT_EQ(r->target_spawning[0].targets, (std::vector<std::uint32_t>{0, 1, 2}));
}

// The entry's own range is 0.5 to 2 throughout, so each expected pair shows the factor applied:
// 1.5 and 3, then target_size 7 for both ends, then 1 when nothing is given. In the last case
// minSize 2 scales only the lower end and the upper one keeps factor 1.
TEST(ConvertLegacyTargetList, SizeFactorsAndFallbacks) {
  const Value entry = parse(R"([{"properties": {"minSize": 0.5, "maxSize": 2, "health": 3,
      "lifetime": 5000, "model": "Target_Sphere"}}])");
  const struct {
    const char* config;
    const char* document;
    float min, max;
  } cases[] = {
      {R"({"target": {"minSize": 1.5, "maxSize": 3}})", R"({"health_regenerate_rate": 0})", 0.75f, 6.0f},
      {R"({})", R"({"target_size": 7, "health_regenerate_rate": 0})", 3.5f, 14.0f},
      {R"({})", R"({"health_regenerate_rate": 0})", 0.5f, 2.0f},
      {R"({"target": {"minSize": 2}})", R"({"health_regenerate_rate": 0})", 1.0f, 2.0f},
  };
  for (const auto& c : cases) {
    const Value config = parse(c.config);
    const Value document = parse(c.document);
    // The fourth argument lists which entries move. It must come from the same array as the first,
    // because it is what links targets to movements.
    auto r = convert_legacy_target_list(entry, config, document, moving_target_positions(entry));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)[0].size, rand::F32Generator::uniform(c.min, c.max)) << c.config << c.document;
  }
  const Value empty = parse("[]");
  // With no entries nothing is looked up, so a null config and a null document do no harm.
  EXPECT_TRUE(convert_legacy_target_list(empty, Value(), Value(), {})->empty());
  // Neither the entry nor the null document has a regeneration rate, and there is no default for
  // it. The last case lacks health as well, and health is reported because it is read first.
  auto no_regen = convert_legacy_target_list(entry, Value(), Value(), {0});
  EXPECT_EQ(no_regen.error().message, "target healthRegen error");
  auto no_props = convert_legacy_target_list(parse("[{}]"), Value(), Value(), {0});
  EXPECT_EQ(no_props.error().message, "target health error");
}

// These names are placed inside asset paths such as 3dGame/assets/scenes/arena.glb#Scene0, so
// separators, ".." and characters with a meaning in a path or address are refused. Single dots,
// spaces, dashes and an empty name pass.
TEST(ResourceNames, OnlyNamesThatCannotLeaveTheirFolder) {
  for (const char* ok : {"arena", "Old Model-2.v1", "", "a.b", "x_y"}) {
    EXPECT_TRUE(is_safe_resource_name(ok)) << ok;
  }
  // The accented letter is written as its two UTF-8 bytes, which shows that bytes outside ASCII
  // are refused. Tab and newline stand for control characters.
  for (const char* bad : {"..", "a/../b", "a\\b", "a/b", "a?b", "a#b", "a:b", "%2e%2e", "caf\xc3\xa9",
                          "a\tb", "a\nb"}) {
    EXPECT_FALSE(is_safe_resource_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace qv_config::game_config::compat

namespace qv_config::game_config::compat {
namespace {

// Every required member of the weapon's groups and clip, removed alone from a valid weapon,
// fails with its own message.
TEST(ConvertLegacyWeapon, EachRequiredMemberNamesItself) {
  // Holds only required members. Optional ones such as secondaryZoomAmount, adsUnscopeOnShot and
  // recoilResetBullet are left out, because the loop below expects an error for every member it
  // removes.
  const Value full = compat_test::parse(R"({"weapon": {
    "ads": {"zoomAmount": 2, "zoomDuration": 0.2, "zoomType": "fov", "adsControlMode": "hold",
            "adsSpeedModifier": 0.5, "adsFireRateModifier": 0.75, "adsFiringInaccuracy": 0.1,
            "adsWalkingInaccuracy": 0.2, "adsRunningInaccuracy": 0.3, "adsRecoilScale": 0.4},
    "spread": {"spreadMin": 0.2, "spreadMax": 1.5, "spreadDecaySpeed": 1.8, "spreadIncrement": 0.2,
               "walkingInaccuracy": 2, "runningInaccuracy": 8},
    "recoil": {"sprayPattern": [[0, 0.1]], "recoilResetTime": 0.5, "recoilMaxDecaySpeed": 30,
               "recoilTracking": 0.5, "extraViewPunch": 1.5},
    "tagging": {"taggingStrength": 0.5, "taggingDuration": 0.25},
    "projectile": {"projectileSpeed": 500, "projectileGravity": 9.81, "projectileDragCoefficient": 0.1},
    "shotgun": {"pattern": [[1, 2]]},
    "burstFire": {"count": 3, "delay": 0.05}}})");
  const Value document = compat_test::parse(R"({"weapon_fire_rate": 100, "weapon_automatic": 0,
      "crit_dmg_multiplier": "2", "clip_reload_time": 1000, "clip_decrement_on_hit": 1,
      "clip_reload_on_death": 0})");
  // Shows that the untouched weapon converts. Without this, an error in the loop could come from
  // something other than the removed member.
  ASSERT_TRUE(convert_legacy_weapon(document, full, 30));

  // Members whose message is not simply their key followed by " error". A new required member
  // needs an entry here only if it breaks that pattern.
  const std::map<std::string, std::string> special = {
      {"zoomType", "Invalid ads scaling mode"}, {"adsControlMode", "Invalid ads control mode"},
      {"pattern", "shotgun pattern error"},     {"count", "burstFire count error"},
      {"delay", "burstFire delay error"}};
  for (const auto& [group_name, group] : full["weapon"].as_object()) {
    for (const auto& [key, value] : group.as_object()) {
      Value config = full;
      // find() gives access through const, and the cast allows the edit. It is well defined
      // because config is a non-const local copy, and the loops walk over full, so erasing here
      // does not disturb them.
      Value& g = const_cast<Value&>(*config.find("weapon")->find(group_name));
      compat_test::erase(g, key);
      auto r = convert_legacy_weapon(document, config, 30);
      ASSERT_FALSE(r) << group_name << "." << key;
      const auto named = special.find(key);
      EXPECT_EQ(r.error().message, named != special.end() ? named->second : key + " error")
          << group_name << "." << key;
    }
  }
  for (const auto& [key, message] : std::map<std::string, std::string>{
           {"clip_reload_time", "clip reload time error"},
           {"clip_decrement_on_hit", "clip decrement on hit error"},
           {"clip_reload_on_death", "clip refresh on kill error"},
           {"weapon_fire_rate", "weapon fire_rate error"}}) {
    // Here the member is present but is the string "1", so this covers a wrong type where the loop
    // above covers absence.
    Value d = document;
    set(d, key, "1");
    EXPECT_EQ(convert_legacy_weapon(d, full, 30).error().message, message) << key;
  }
  // 99999 is the older documents' "no clip": its members are then not read.
  Value no_clip = document;
  // With a size of 30 the missing reload time would be an error. That conversion succeeds shows
  // that the clip members are skipped, both for 99999 and for no size at all.
  compat_test::erase(no_clip, "clip_reload_time");
  EXPECT_FALSE(convert_legacy_weapon(no_clip, full, 99999)->clip);
  EXPECT_FALSE(convert_legacy_weapon(no_clip, full, std::nullopt)->clip);
}

}  // namespace
}  // namespace qv_config::game_config::compat
