/*
 * Runs GameSettings::validate on a table of drills, each made by changing a fresh starting drill,
 * and checks that it passes or that the error text has the expected part. A row's change runs
 * first, then validate, then the comparison, so rows share no state. Two tests outside the table
 * check which of two broken rules is reported and that validate leaves the drill unchanged. The
 * numbers in the rows lean on the starting drills: the default one has two volumes, one target
 * kind and no movement patterns, while the tracking one has a single pattern with two timers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>
#include <string>

#include "qv_config/game_config/game_config.hpp"
#include "qv_test/numbers.hpp"

namespace qv_config::game_config {
namespace {

using ::testing::HasSubstr;

using qv_test::inf;
using qv_test::nan;
// Comparisons such as less than or greater than are false for NaN, so a plain range check can let
// it through. The rows that use it make sure validate refuses it explicitly.
constexpr float nan_f32 = std::numeric_limits<float>::quiet_NaN();
// Passes a check for "above 0", so it shows whether a field is also tested for being finite.
// Negated, it serves as the lower end of a size range.
constexpr float inf_f32 = std::numeric_limits<float>::infinity();

// Rows that edit a movement pattern must start from Tracking, because the default drill's
// target_movement is empty and has no element 0 to edit.
enum class Base { Default, Tracking };

struct Case {
  // Also becomes part of the test's name, with punctuation and spaces turned into underscores.
  // Names must still differ after that, since GoogleTest refuses duplicates.
  const char* name;
  Base base;
  // Edits the drill in place before validate sees it. A row that wants no change still needs a
  // lambda with an empty body, because calling an empty std::function throws.
  std::function<void(GameSettings&)> change;
  // Empty: the drill passes; otherwise a part of the error that names the field.
  std::string error;
};

// Keeps the default kind's other settings and swaps just the model, so rows built on it can fail
// through the number of pooled targets and not through some other field.
target::TargetConfig gltf_target() {
  // Taken by value because the GameSettings is a temporary: a reference to its element would
  // dangle after this statement.
  target::TargetConfig kind = GameSettings{}.targets[0];
  kind.model = target::GltfModel{"https://example.invalid/a.glb"};
  return kind;
}

// A set of values that validate accepts, as the row "sights" shows. Other rows call this and then
// spoil one field, which keeps the reported error tied to that field.
weapon::WeaponConfigAds sights() {
  // Designated initializers must follow the declaration order of the fields, so reordering
  // WeaponConfigAds means reordering this list too.
  return weapon::WeaponConfigAds{
      .zoom_amount = 2.0f,
      .secondary_zoom_amount = std::nullopt,
      .duration = 0.2f,
      .camera_scaling = weapon::AdsScalingMode::Focal,
      .mouse_scaling = weapon::AdsScalingMode::Focal,
      .control_mode = weapon::AdsControlMode::Hold,
      .speed_modifier = 0.5f,
      .fire_rate_modifier = 1.0,
      .unscope_on_shot = false,
      .firing_inaccuracy = 1.0f,
      .walking_inaccuracy = 1.0f,
      .running_inaccuracy = 2.0f,
      .recoil_scale = 1.0f,
  };
}

// Returns a reference, so a row's edits land in the drill itself. It needs at least one entry in
// target_movement, and std::get throws std::bad_variant_access if that entry holds another kind of
// pattern.
target::IndependentXYZ& pattern(GameSettings& drill) {
  return std::get<target::IndependentXYZ>(drill.target_movement[0]);
}

// With no entries there is nothing to draw, so validate has to refuse the generator before play.
// The rows put it into a size, a speed and a bounce impulse to cover different places.
rand::F32Generator empty_weighted_f32() {
  return rand::F32Generator{rand::WeightedRandom<float>{}};
}

// Rows hand in negative or NaN bounds on purpose and expect the error to say whether the minimum
// or the maximum is at fault.
rand::F64Generator uniform_f64(double min, double max) {
  return rand::F64Generator::uniform(min, max);
}

// The action is the same in each rule built here, so rows differ by their event and an error
// points to the event's time.
action::ScriptRule rule(action::ScriptEvent event) {
  return action::ScriptRule{event, {action::EndGame{}}, 0};
}

// The last column is matched as a part of the message. A row can therefore give just the field's
// path, or also fix the bad value and the limit, as in "is 2" or "past the end of volumes (0
// entries)".
const Case cases[] = {
    // The cross-references.
    {"default drill", Base::Default, [](GameSettings&) {}, ""},
    {"tracking drill", Base::Tracking, [](GameSettings&) {}, ""},
    {"no volumes", Base::Default, [](GameSettings& d) { d.volumes.clear(); },
     "player.spawn is 0, past the end of volumes (0 entries)"},
    {"player start past the volumes", Base::Default, [](GameSettings& d) { d.player.spawn = 2; },
     "player.spawn is 2"},
    {"player start in the last volume", Base::Default, [](GameSettings& d) { d.player.spawn = 1; },
     ""},
    {"spawners without target kinds", Base::Default, [](GameSettings& d) { d.targets.clear(); },
     "target_spawning has spawners, but targets is empty"},
    {"no spawners and no target kinds", Base::Default,
     [](GameSettings& d) {
       // Both lists have to go: the row above clears just the targets and fails because a spawner
       // is left. With no spawner there is no reference into targets to check.
       d.targets.clear();
       d.target_spawning.clear();
     },
     ""},
    {"spawner without target kinds", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].targets.clear(); },
     "target_spawning[0].targets is empty"},
    {"spawner target kind past the list", Base::Default,
     [](GameSettings& d) {
       // Index 0 is valid in a list of one and 1 is not, so the error must name the second
       // element. The text shows both numbers: position 1 in the spawner's list, and the value 1
       // stored there.
       d.target_spawning[0].targets = {0, 1};
     },
     "target_spawning[0].targets[1] is 1, past the end of targets (1 entries)"},
    {"spawner without volumes", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].volumes.clear(); },
     "target_spawning[0].volumes is empty"},
    {"spawn volume past the list", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].volumes[0].index = 2; },
     "target_spawning[0].volumes[0].index is 2"},
    {"movement volume equal to the volume count", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].volumes[0].movement_index = 2; },
     "target_spawning[0].volumes[0].movement_index is 2"},
    {"no movement volume", Base::Default,
     [](GameSettings& d) {
       // The movement volume is optional. Without one, just the spawn index 0 has to lie within
       // the two volumes.
       d.target_spawning[0].volumes[0] = {0, std::nullopt};
     },
     ""},
    {"relative spawning without greatest distance", Base::Default,
     [](GameSettings& d) {
       // Turning on relative spawning is not enough to fail, as the next row shows, because the
       // default spawner already has a greatest distance. Removing that distance on the following
       // line is what breaks the rule.
       d.target_spawning[0].relative_spawn = target::RelativeSpawn{};
       d.target_spawning[0].distance_from_targets_max.reset();
     },
     "target_spawning[0].relative_spawn needs distance_from_targets_max"},
    {"relative spawning with greatest distance", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].relative_spawn = target::RelativeSpawn{}; }, ""},
    {"no distances and no relative spawning", Base::Default,
     [](GameSettings& d) {
       // The counterpart of the two rows above: while relative spawning is off, both distances may
       // be absent.
       d.target_spawning[0].distance_from_targets_min.reset();
       d.target_spawning[0].distance_from_targets_max.reset();
     },
     ""},
    {"movement pattern without patterns", Base::Default,
     [](GameSettings& d) { d.targets[0].movement = 0; },
     "targets[0].movement is 0, past the end of target_movement (0 entries)"},
    {"movement pattern past the list", Base::Tracking,
     [](GameSettings& d) { d.targets[0].movement = 1; }, "targets[0].movement is 1"},
    {"three timers", Base::Tracking,
     [](GameSettings& d) { pattern(d).timers.push_back(pattern(d).timers[0]); }, ""},
    {"four timers", Base::Tracking,
     [](GameSettings& d) {
       // The tracking pattern starts with two timers. One copy makes three, which the row above
       // accepts; these two copies make four, one more than allowed.
       pattern(d).timers.push_back(pattern(d).timers[0]);
       pattern(d).timers.push_back(pattern(d).timers[0]);
     },
     "target_movement[0].timers has 4 timers; at most 3 are allowed"},

    // Times and intervals.
    {"duration NaN", Base::Default, [](GameSettings& d) { d.duration = nan; }, "duration"},
    {"duration negative", Base::Default, [](GameSettings& d) { d.duration = -1.0; }, "duration"},
    {"duration infinite", Base::Default, [](GameSettings& d) { d.duration = inf; }, "duration"},
    {"target lifetime negative", Base::Default,
     [](GameSettings& d) { d.targets[0].lifetime = -1.0; }, "targets[0].lifetime"},
    {"target lifetime NaN", Base::Default, [](GameSettings& d) { d.targets[0].lifetime = nan; },
     "targets[0].lifetime"},
    {"time between targets NaN", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].time_between_targets = nan; },
     "target_spawning[0].time_between_targets"},
    {"time between targets infinite", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].time_between_targets = inf; },
     "target_spawning[0].time_between_targets"},
    {"time between targets negative", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].time_between_targets = -0.5; },
     "target_spawning[0].time_between_targets"},
    {"time between targets positive", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].time_between_targets = 0.5; }, ""},
    {"timer interval negative", Base::Tracking,
     [](GameSettings& d) { pattern(d).timers[1].interval = uniform_f64(-1.0, 2.0); },
     "target_movement[0].timers[1].interval minimum"},
    {"timer interval NaN", Base::Tracking,
     [](GameSettings& d) { pattern(d).timers[0].interval = uniform_f64(1.0, nan); },
     "target_movement[0].timers[0].interval maximum"},
    {"timer interval zero", Base::Tracking,
     [](GameSettings& d) { pattern(d).timers[0].interval = uniform_f64(0.0, 0.0); }, ""},
    {"timer interval weighted without entries", Base::Tracking,
     [](GameSettings& d) {
       // Covers the 64-bit generator, which empty_weighted_f32 does not build. There is no
       // minimum, maximum or entry to blame, so the row expects the path of the interval itself.
       pattern(d).timers[0].interval = rand::F64Generator{rand::WeightedRandom<double>{}};
     },
     "target_movement[0].timers[0].interval"},
    {"timer interval weighted negative entry", Base::Tracking,
     [](GameSettings& d) {
       // Entries are numbered from 0. Entry 0 has the valid interval 1.0 and entry 1 has -2.0, so
       // the check must go past the first entry to find the fault.
       pattern(d).timers[0].interval =
           rand::F64Generator{rand::WeightedRandom<double>{{{1.0, 1.0}, {-2.0, 1.0}}}};
     },
     "target_movement[0].timers[0].interval entry 1"},
    {"jump interval negative", Base::Tracking,
     [](GameSettings& d) {
       // The range -1.0 to 1.0 has a valid maximum, so the error must name the minimum. The
       // remaining values are the same as in the next row, which passes.
       pattern(d).jump =
           target::JumpConfig{uniform_f64(-1.0, 1.0), GameSettings{}.targets[0].size, 9.81f, 1.0f};
     },
     "target_movement[0].jump.interval minimum"},
    {"jump with valid values", Base::Tracking,
     [](GameSettings& d) {
       // Same jump with the interval moved to 1.0 to 2.0, which shows that the interval alone made
       // the row above fail.
       pattern(d).jump =
           target::JumpConfig{uniform_f64(1.0, 2.0), GameSettings{}.targets[0].size, 9.81f, 1.0f};
     },
     ""},
    {"absolute time rule at 0: the first frame of play", Base::Default,
     [](GameSettings& d) { d.dynamic_actions.push_back(rule(action::AbsoluteTime{0.0})); }, ""},
    {"absolute time rule NaN", Base::Default,
     [](GameSettings& d) { d.dynamic_actions.push_back(rule(action::AbsoluteTime{nan})); },
     "dynamic_actions[0].event AbsoluteTime"},
    {"absolute time rule negative", Base::Default,
     [](GameSettings& d) { d.dynamic_actions.push_back(rule(action::AbsoluteTime{-10.0})); },
     "dynamic_actions[0].event AbsoluteTime"},
    {"absolute time rule past what a clock holds", Base::Default,
     [](GameSettings& d) { d.dynamic_actions.push_back(rule(action::AbsoluteTime{2e19})); },
     "dynamic_actions[0].event AbsoluteTime"},
    {"absolute time rule just within a clock", Base::Default,
     [](GameSettings& d) { d.dynamic_actions.push_back(rule(action::AbsoluteTime{1.8e19})); }, ""},
    {"absolute time rule of 10 seconds", Base::Default,
     [](GameSettings& d) { d.dynamic_actions.push_back(rule(action::AbsoluteTime{10.0})); }, ""},
    {"percentage time rule at 0", Base::Default,
     [](GameSettings& d) {
       // A rule without a time comes first, so the time rule is checked at index 1. A share of 0
       // gives the time 0, which is allowed just as it is for AbsoluteTime.
       d.dynamic_actions.push_back(rule(action::Hit{3}));
       d.dynamic_actions.push_back(rule(action::PercentageTime{0.0}));
     },
     ""},
    {"percentage time rule in a drill of no duration", Base::Default,
     [](GameSettings& d) {
       // A drill may have the duration 0. A quarter of it is 0.25 * 0.0 = 0, still a valid time,
       // so the rule passes.
       d.duration = 0.0;
       d.dynamic_actions.push_back(rule(action::PercentageTime{0.25}));
     },
     ""},
    {"percentage time rule negative", Base::Default,
     [](GameSettings& d) {
       // The hit rule takes index 0, and the expected path says dynamic_actions[1]. The index
       // therefore counts rules of other kinds too, not just those with a time.
       d.dynamic_actions.push_back(rule(action::Hit{3}));
       d.dynamic_actions.push_back(rule(action::PercentageTime{-0.25}));
     },
     "dynamic_actions[1].event PercentageTime times duration"},
    {"percentage time rule NaN", Base::Default,
     [](GameSettings& d) {
       // NaN times any duration stays NaN, so the product is refused whatever the default duration
       // is. Index 0 in the path also shows that the default drill starts without rules.
       d.dynamic_actions.push_back(rule(action::PercentageTime{nan}));
     },
     "dynamic_actions[0].event PercentageTime times duration"},
    {"percentage time rule of a drill longer than a clock holds", Base::Default,
     [](GameSettings& d) {
       // The duration is finite and is not what gets reported. Half of it is 5e29, far above the
       // 2e19 that the AbsoluteTime rows show to be too long for a clock, so the error names the
       // product.
       d.duration = 1e30;
       d.dynamic_actions.push_back(rule(action::PercentageTime{0.5}));
     },
     "dynamic_actions[0].event PercentageTime times duration"},
    {"percentage time rule of a quarter", Base::Default,
     [](GameSettings& d) { d.dynamic_actions.push_back(rule(action::PercentageTime{0.25})); }, ""},

    // Values drawn at random.
    {"size weighted without entries", Base::Default,
     [](GameSettings& d) { d.targets[0].size = empty_weighted_f32(); }, "targets[0].size"},
    {"speed weighted without entries", Base::Tracking,
     [](GameSettings& d) { pattern(d).speed = empty_weighted_f32(); }, "target_movement[0].speed"},
    {"bounce impulse weighted without entries", Base::Tracking,
     [](GameSettings& d) {
       // Replaces the vertical movement as a whole. The first value is an ordinary finite number,
       // so the empty impulse generator is left as the fault, reported through the path of the y
       // axis.
       pattern(d).y = target::Bounce{9.81f, empty_weighted_f32()};
     },
     "target_movement[0].y.impulse"},

    // Target shapes.
    {"capsule wider than tall", Base::Default,
     [](GameSettings& d) { d.targets[0].model = target::ShapeModel{target::Capsule{1.5f}}; },
     "targets[0].model capsule width"},
    {"capsule of width 0", Base::Default,
     [](GameSettings& d) { d.targets[0].model = target::ShapeModel{target::Capsule{0.0f}}; },
     "targets[0].model capsule width"},
    {"capsule of width 1", Base::Default,
     [](GameSettings& d) { d.targets[0].model = target::ShapeModel{target::Capsule{1.0f}}; }, ""},

    // Speeds, sizes and distances: conversion turns numbers beyond the 32-bit range into
    // infinities.
    {"target speed infinite", Base::Tracking,
     [](GameSettings& d) { pattern(d).speed = rand::F32Generator::uniform(7.5f, inf_f32); },
     "target_movement[0].speed maximum must be a finite number; it is inf"},
    {"target speed weighted NaN", Base::Tracking,
     [](GameSettings& d) {
       // Entry 0 is finite and entry 1 is NaN, so each entry has to be tested and the error must
       // give the position of the bad one.
       pattern(d).speed = rand::F32Generator{rand::WeightedRandom<float>{{{1.0f, 1.0}, {nan_f32, 1.0}}}};
     },
     "target_movement[0].speed entry 1"},
    {"target size infinite", Base::Default,
     [](GameSettings& d) { d.targets[0].size = rand::F32Generator::uniform(-inf_f32, 1.0f); },
     "targets[0].size minimum"},
    {"spawn distance NaN", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].distance_from_targets_min = nan_f32; },
     "target_spawning[0].distance_from_targets_min"},
    {"greatest spawn distance infinite", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].distance_from_targets_max = inf_f32; },
     "target_spawning[0].distance_from_targets_max"},
    {"box volume of infinite height", Base::Default,
     [](GameSettings& d) { std::get<level::CuboidVolume>(d.volumes[1]).size.y = inf_f32; },
     "volumes[1].size.y"},
    {"box map of infinite width", Base::Default,
     [](GameSettings& d) { d.map = level::BoxMap{{inf_f32, 18.0f, 25.0f}}; }, "map.size.x"},
    {"player walk speed infinite", Base::Default,
     [](GameSettings& d) { d.movement = PlayerMovementConfig{.walk_speed = inf_f32}; },
     "movement.walk_speed"},
    {"player movement of finite values", Base::Default,
     [](GameSettings& d) { d.movement = PlayerMovementConfig{.walk_speed = 8.0f, .jump_speed = 5.0f}; },
     ""},

    // The damage fall-off: a sampling curve keeps the points at distinct finite times.
    {"fall-off without points", Base::Default,
     [](GameSettings& d) { d.weapon.damage_fall_off = curve::Linear<double>{}; },
     "weapon.damage_fall_off needs at least two points at distinct finite times; it has 0"},
    {"fall-off of one point", Base::Default,
     [](GameSettings& d) { d.weapon.damage_fall_off = curve::Step<double>{{{10.0f, 30.0}}}; },
     "weapon.damage_fall_off"},
    {"fall-off of two points at one time", Base::Default,
     [](GameSettings& d) {
       // Two points were given, but both are at time 10. They count as one distinct time, which is
       // why the message says 1 and not 2.
       d.weapon.damage_fall_off = curve::Linear<double>{{{10.0f, 30.0}, {10.0f, 15.0}}};
     },
     "weapon.damage_fall_off needs at least two points at distinct finite times; it has 1"},
    {"fall-off with one finite time", Base::Default,
     [](GameSettings& d) {
       // A point at an infinite time does not count, which leaves the single time 0 and so one
       // point too few.
       d.weapon.damage_fall_off = curve::Cubic<double>{{{0.0f, 1.0, 0.0, 0.0}, {inf_f32, 0.0, 0.0, 0.0}}};
     },
     "weapon.damage_fall_off"},
    {"fall-off of two points", Base::Default,
     [](GameSettings& d) {
       // The infinite time is left out of the count but is no error in itself. Times 50 and 10
       // remain, and they are accepted although they are not given in ascending order.
       d.weapon.damage_fall_off = curve::Linear<double>{{{50.0f, 15.0}, {10.0f, 30.0}, {inf_f32, 1.0}}};
     },
     ""},

    // Spawners.
    {"first volume past the list", Base::Default,
     [](GameSettings& d) {
       // The default drill has two volumes, so 0 and 1 are valid and 2 is the first index past the
       // end.
       d.target_spawning[0].first_volume = target::VolumeRef{2, std::nullopt};
     },
     "target_spawning[0].first_volume.index is 2"},
    {"first movement volume past the list", Base::Default,
     [](GameSettings& d) {
       // The spawn index 0 is valid here, so the check has to go on to the optional movement
       // index, where 5 is out of range.
       d.target_spawning[0].first_volume = target::VolumeRef{0, 5};
     },
     "target_spawning[0].first_volume.movement_index is 5"},
    {"first volume in range", Base::Default,
     [](GameSettings& d) {
       // Both indexes lie within the two default volumes, which shows that setting a first volume
       // is no fault by itself.
       d.target_spawning[0].first_volume = target::VolumeRef{0, 1};
     },
     ""},
    {"a thousand targets", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].max_targets = 1000; }, ""},
    {"unbounded max targets", Base::Default,
     [](GameSettings& d) { d.target_spawning[0].max_targets = 4294967295u; },
     "target_spawning[0].max_targets is 4294967295"},
    {"too many targets over all spawners", Base::Default,
     [](GameSettings& d) {
       // A single spawner with 1000 targets is accepted above, so 600 is fine alone. The limit is
       // on the sum over the spawners: 600 + 600 = 1200.
       d.target_spawning[0].max_targets = 600;
       // The copy has to come after max_targets is set, or the second spawner would keep the
       // default value and the total would not be 1200.
       d.target_spawning.push_back(d.target_spawning[0]);
     },
     "target_spawning keeps 1200 targets alive"},
    {"ten glTF kinds of a thousand targets", Base::Default,
     [](GameSettings& d) {
       // The pool holds the living targets once for each kind: 1000 * 10 = 10000, exactly the
       // largest number allowed. The spawner's list still refers to kind 0, so its references stay
       // valid.
       d.targets.assign(10, gltf_target());
       d.target_spawning[0].max_targets = 1000;
     },
     ""},
    {"eleven glTF kinds of a thousand targets", Base::Default,
     [](GameSettings& d) {
       // One kind more than in the row above gives 1000 * 11 = 11000 pooled targets, over the
       // limit of 10000, although 1000 living targets alone would pass.
       d.targets.assign(11, gltf_target());
       d.target_spawning[0].max_targets = 1000;
     },
     "keeps 1000 targets alive of 11 target kinds, which needs 11000 pooled targets; at most 10000"},
    {"ten thousand shape kinds of one target", Base::Default,
     [](GameSettings& d) {
       // Copied out first because assign replaces the elements, and the value passed to it must
       // not be a reference to one of them.
       const auto kind = d.targets[0];
       // The limit from the other side: many kinds and one living target give 10000 * 1 = 10000,
       // which still passes.
       d.targets.assign(10000, kind);
       d.target_spawning[0].max_targets = 1;
     },
     ""},
    {"ten thousand shape kinds of three targets", Base::Default,
     [](GameSettings& d) {
       // Three living targets are far below the limit for spawners, so just the product 10000 * 3
       // = 30000 breaks a rule. Kinds with plain shapes count towards the pool as glTF kinds do.
       const auto kind = d.targets[0];
       d.targets.assign(10000, kind);
       d.target_spawning[0].max_targets = 3;
     },
     "keeps 3 targets alive of 10000 target kinds, which needs 30000 pooled targets"},

    // The weapon.
    {"fire rate 0", Base::Default, [](GameSettings& d) { d.weapon.fire_rate = 0.0; },
     "weapon.fire_rate"},
    {"fire rate NaN", Base::Default, [](GameSettings& d) { d.weapon.fire_rate = nan; },
     "weapon.fire_rate"},
    {"fire rate infinite", Base::Default, [](GameSettings& d) { d.weapon.fire_rate = inf; },
     "weapon.fire_rate"},
    {"clip at its defaults", Base::Default,
     [](GameSettings& d) { d.weapon.clip = weapon::ClipConfig{}; }, ""},
    {"reload time infinite", Base::Default,
     [](GameSettings& d) { d.weapon.clip = weapon::ClipConfig{.reload_time = inf}; },
     "weapon.clip.reload_time"},
    {"reload time negative", Base::Default,
     [](GameSettings& d) { d.weapon.clip = weapon::ClipConfig{.reload_time = -1.0}; },
     "weapon.clip.reload_time"},
    {"sights", Base::Default, [](GameSettings& d) { d.weapon.ads = sights(); }, ""},
    {"zoom duration NaN", Base::Default,
     [](GameSettings& d) {
       // The sights are optional, so they must be filled in before the arrow on the next line;
       // using it on an empty optional is undefined.
       d.weapon.ads = sights();
       d.weapon.ads->duration = std::numeric_limits<float>::quiet_NaN();
     },
     "weapon.ads.duration"},
    {"zoomed fire rate 0", Base::Default,
     [](GameSettings& d) {
       d.weapon.ads = sights();
       // The modifier is multiplied with the weapon's fire rate, so 0 would leave no shots while
       // zoomed even though the unzoomed rate is valid.
       d.weapon.ads->fire_rate_modifier = 0.0;
     },
     "weapon.ads.fire_rate_modifier"},
    {"recoil at its defaults", Base::Default,
     [](GameSettings& d) { d.weapon.recoil = weapon::RecoilConfig{}; }, ""},
    {"recoil without spray pattern", Base::Default,
     [](GameSettings& d) {
       d.weapon.recoil = weapon::RecoilConfig{};
       // The default recoil passes with its five points, so clearing them is the single fault: a
       // recoil that is present needs at least one point.
       d.weapon.recoil->spray_pattern.clear();
     },
     "weapon.recoil.spray_pattern is empty"},
    {"recoil reset bullet 0", Base::Default,
     [](GameSettings& d) {
       d.weapon.recoil = weapon::RecoilConfig{};
       // Bullets are counted from 1 here, so 0 is just below the range. To have no reset bullet
       // the optional is left empty instead.
       d.weapon.recoil->recoil_reset_bullet = 0;
     },
     "weapon.recoil.recoil_reset_bullet is 0"},
    {"recoil reset bullet past the pattern", Base::Default,
     [](GameSettings& d) {
       d.weapon.recoil = weapon::RecoilConfig{};
       // The default pattern has five points, so 6 is the first number past it. The message states
       // the valid range from 1 to the number of points.
       d.weapon.recoil->recoil_reset_bullet = 6;
     },
     "weapon.recoil.recoil_reset_bullet is 6, outside the spray pattern's points 1 to 5"},
    {"recoil reset bullet at the last point", Base::Default,
     [](GameSettings& d) {
       d.weapon.recoil = weapon::RecoilConfig{};
       // The upper end belongs to the range: bullet 5 of five points is accepted, unlike a list
       // index, where 5 would already be past the end.
       d.weapon.recoil->recoil_reset_bullet = 5;
     },
     ""},
    {"recoil reset time negative", Base::Default,
     [](GameSettings& d) {
       d.weapon.recoil = weapon::RecoilConfig{};
       d.weapon.recoil->recoil_reset_time = -0.5f;
     },
     "weapon.recoil.recoil_reset_time"},
    {"tag duration infinite", Base::Default,
     [](GameSettings& d) {
       // The strength is an ordinary value, which leaves the duration as the field to be reported.
       d.weapon.tagging = weapon::TaggingConfig{.strength = 0.5f,
                                                .duration = std::numeric_limits<float>::infinity()};
     },
     "weapon.tagging.duration"},
    {"projectile at its defaults", Base::Default,
     [](GameSettings& d) { d.weapon.projectile = weapon::ProjectileConfig{}; }, ""},
    {"projectile speed 0", Base::Default,
     [](GameSettings& d) { d.weapon.projectile = weapon::ProjectileConfig{.speed = 0.0f}; },
     "weapon.projectile.speed"},
    {"projectile drag just below stopping a bullet in one step", Base::Default,
     [](GameSettings& d) { d.weapon.projectile = weapon::ProjectileConfig{.drag_coefficient = 127.9f}; }, ""},
    {"projectile drag that stops a bullet in one step", Base::Default,
     [](GameSettings& d) { d.weapon.projectile = weapon::ProjectileConfig{.drag_coefficient = 128.0f}; },
     "weapon.projectile.drag_coefficient"},
    {"projectile drag that turns a bullet back", Base::Default,
     [](GameSettings& d) { d.weapon.projectile = weapon::ProjectileConfig{.drag_coefficient = 500.0f}; },
     "weapon.projectile.drag_coefficient"},
    {"projectile drag NaN", Base::Default,
     [](GameSettings& d) {
       // The rows above accept 127.9 and refuse 128. NaN is neither below nor above such a limit,
       // so it needs a row of its own.
       d.weapon.projectile =
           weapon::ProjectileConfig{.drag_coefficient = std::numeric_limits<float>::quiet_NaN()};
     },
     "weapon.projectile.drag_coefficient"},
    {"projectile gravity infinite", Base::Default,
     [](GameSettings& d) {
       d.weapon.projectile = weapon::ProjectileConfig{.gravity = std::numeric_limits<float>::infinity()};
     },
     "weapon.projectile.gravity"},
    {"burst delay negative", Base::Default,
     [](GameSettings& d) {
       // Gives a valid count, so that the negative delay is the one thing wrong with the burst.
       d.weapon.burst_fire = weapon::BurstFireConfig{.count = 3, .delay = -0.1};
     },
     "weapon.burst_fire.delay"},
    {"shotgun and burst at their defaults", Base::Default,
     [](GameSettings& d) {
       // Sets both at once, which shows that a weapon may be a shotgun and fire bursts at the same
       // time.
       d.weapon.shotgun = weapon::ShotgunConfig{};
       d.weapon.burst_fire = weapon::BurstFireConfig{};
     },
     ""},
    // What firing needs: a finite positive rate also through the sights, a reload that takes
    // time, and bursts and shotgun shots that fire something.
    {"zoomed fire rate beyond the range of numbers", Base::Default,
     [](GameSettings& d) {
       // Both factors are finite and above 0, but 1e300 * 1e10 = 1e310 exceeds the largest double,
       // about 1.8e308, and becomes infinity. Checking each field alone would miss this, so the
       // product is checked too.
       d.weapon.fire_rate = 1e300;
       d.weapon.ads = sights();
       d.weapon.ads->fire_rate_modifier = 1e10;
     },
     "weapon.ads.fire_rate_modifier times weapon.fire_rate"},
    {"reload time 0", Base::Default,
     [](GameSettings& d) { d.weapon.clip = weapon::ClipConfig{.reload_time = 0.0}; },
     "weapon.clip.reload_time must be a finite number above 0"},
    {"reload time NaN", Base::Default,
     [](GameSettings& d) { d.weapon.clip = weapon::ClipConfig{.reload_time = nan}; },
     "weapon.clip.reload_time"},
    {"burst of 0 shots", Base::Default,
     [](GameSettings& d) { d.weapon.burst_fire = weapon::BurstFireConfig{.count = 0}; },
     "weapon.burst_fire.count is 0"},
    {"burst of 1 shot", Base::Default,
     [](GameSettings& d) { d.weapon.burst_fire = weapon::BurstFireConfig{.count = 1}; }, ""},
    {"shotgun without pellets", Base::Default,
     [](GameSettings& d) { d.weapon.shotgun = weapon::ShotgunConfig{{}}; },
     "weapon.shotgun.pattern is empty"},
};

// Has no set-up of its own; it exists to give TEST_P its parameter type.
class ValidateDrill : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateDrill, PassesOrNamesTheField) {
  const Case& c = GetParam();
  // Built anew for each row, so a change made by one row cannot reach another.
  GameSettings drill = c.base == Base::Default ? GameSettings{} : GameSettings::tracking();
  c.change(drill);
  const auto result = drill.validate();
  // Passing rows need their own branch, because a search for an empty text succeeds in any
  // message.
  if (c.error.empty()) {
    // GoogleTest evaluates the streamed part just when the expectation fails, so error() is not
    // read from a result that holds a value.
    EXPECT_TRUE(result.has_value()) << result.error().message;
  } else {
    // Has to be an ASSERT: it ends the test here, before the next line reads an error that would
    // not exist.
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().message, HasSubstr(c.error));
  }
}

// The last argument replaces GoogleTest's running numbers with readable names, so a failing row
// can be found and run by its name.
INSTANTIATE_TEST_SUITE_P(Cases, ValidateDrill, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.name)) {
                             // GoogleTest allows letters, digits and underscores in these names,
                             // so "rule at 0: the" becomes "rule_at_0__the". The cast matters
                             // because std::isalnum is undefined for negative values, which a
                             // plain char can have.
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// Breaks two rules and expects the spawner's error, though the weapon is spoiled first. The order
// of the checks inside validate decides, not the order of the changes, so moving those checks can
// change the result.
TEST(ValidateDrill, ReportsTheFirstBrokenRule) {
  GameSettings drill;
  drill.weapon.fire_rate = 0.0;
  drill.target_spawning[0].targets = {3};
  const auto result = drill.validate();
  ASSERT_FALSE(result.has_value());
  // Compares the whole message and not a part of it, so nothing about the fire rate may be added
  // to the text.
  EXPECT_EQ(result.error().message,
            "target_spawning[0].targets[0] is 3, past the end of targets (1 entries)");
}

TEST(ValidateDrill, LeavesTheDrillAsItIs) {
  GameSettings drill;
  drill.volumes.clear();
  // Copied after the change and before the call, so a difference found later can come just from
  // validate. An invalid drill is used because that is where a silent repair, such as adding a
  // volume, would show.
  const GameSettings before = drill;
  EXPECT_FALSE(drill.validate().has_value());
  EXPECT_EQ(drill, before);
}

}  // namespace
}  // namespace qv_config::game_config
