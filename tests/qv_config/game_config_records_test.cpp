/*
 * Checks the built-in drills as values, along with the detection of legacy target models and the
 * texts of several enumerations. Drills are built, changed and compared with ==, which has to take
 * in nested lists and variants and also the spawning mode that the JSON text omits.
 */
#include <gtest/gtest.h>

#include "qv_config/game_config/game_config.hpp"

namespace qv_config::game_config {
namespace {

TEST(BuiltInDrills, BuildFreshEqualRecords) {
  GameSettings first;
  const GameSettings second;
  EXPECT_EQ(first, second);
  // Changes a nested member, a list and a string of one drill; the other must keep its defaults,
  // so the two share no storage.
  first.targets[0].health = 5.0;
  first.volumes.clear();
  first.meta.name = "changed";
  EXPECT_NE(first, second);
  EXPECT_EQ(second.targets[0].health, 1.0);
  EXPECT_EQ(second.volumes.size(), 2u);
  EXPECT_EQ(second.meta.name, "Vovididu");

  GameSettings tracking = GameSettings::tracking();
  EXPECT_EQ(tracking, GameSettings::tracking());
  // Clearing the timers makes a difference only because the tracking drill has some, and the
  // comparison must reach them inside a variant inside a list.
  std::get<target::IndependentXYZ>(tracking.target_movement[0]).timers.clear();
  EXPECT_NE(tracking, GameSettings::tracking());
}

TEST(BuiltInDrills, CarryWhatTheJsonFormLeavesOut) {
  EXPECT_EQ(GameSettings{}.spawning_mode, target::TargetSpawningMode::MultiSpawnArea);
  EXPECT_EQ(GameSettings::tracking().spawning_mode, target::TargetSpawningMode::MultiSpawnArea);
  GameSettings other;
  // Equal JSON does not imply equal drills: this member takes part in == although it is never
  // written.
  other.spawning_mode = target::TargetSpawningMode::Peripheral;
  EXPECT_NE(other, GameSettings{});
}

TEST(BuiltInDrills, TrackingKeepsTheDefaultDrillsClockAndRules) {
  const GameSettings base;
  const GameSettings tracking = GameSettings::tracking();
  EXPECT_EQ(tracking.target_misses, base.target_misses);
  EXPECT_EQ(tracking.duration, base.duration);
  EXPECT_EQ(tracking.movement, base.movement);
  EXPECT_EQ(tracking.fov_type, base.fov_type);
  EXPECT_EQ(tracking.dynamic_actions, base.dynamic_actions);
  EXPECT_EQ(tracking.requirements, base.requirements);
  // Only `automatic` differs from the default drill's weapon.
  weapon::WeaponConfig weapon = tracking.weapon;
  // Undoing the one intended difference lets a single comparison cover the rest of the weapon,
  // including members added to its equality later.
  weapon.automatic = false;
  EXPECT_EQ(weapon, base.weapon);
}

TEST(TargetModels, LegacyModelsAreKnownByTheirFileNames) {
  const struct {
    target::TargetModel model;
    bool legacy;
  } cases[] = {
      {target::GltfModel{"https://cdn.example.invalid/models/target2.glb#Scene0"}, true},
      {target::GltfModel{"target.glb"}, true},
      {target::GltfModel{"target2.glb"}, true},
      {target::GltfModel{"my_target.glbx"}, true},
      {target::GltfModel{"Target.glb"}, false},
      {target::GltfModel{"targets.glb"}, false},
      {target::GltfModel{""}, false},
      {target::ShapeModel{target::Sphere{}}, false},
  };
  for (const auto& c : cases) {
    // Null for a shape, which has no URL, so the failure message has to test it before use.
    const auto& url = std::get_if<target::GltfModel>(&c.model);
    EXPECT_EQ(target::is_legacy_target_model(c.model), c.legacy) << (url ? url->url : "shape");
  }
}

TEST(EnumerationTexts, FollowTheFieldTables) {
  // Field-of-view types have short texts of their own, while the other enumerations below use the
  // enumerator's name. Reading back is case-sensitive: "H" matches nothing and gives nullopt.
  EXPECT_EQ(to_string(FovType::Vertical), "v");
  EXPECT_EQ(to_string(FovType::Horizontal), "h");
  EXPECT_EQ(to_string(FovType::Horizontal4By3), "h4:3");
  EXPECT_EQ(fov_type_from_string("h4:3"), FovType::Horizontal4By3);
  EXPECT_EQ(fov_type_from_string("H"), std::nullopt);
  EXPECT_EQ(to_string(ObjectiveKind::CriticalHits), "CriticalHits");
  EXPECT_EQ(to_string(target::TargetSpawningMode::RandomInSpawnArea2D), "RandomInSpawnArea2D");
  EXPECT_EQ(to_string(target::RelativeSpawnDirection::StartRandomRangeAndContinue),
            "StartRandomRangeAndContinue");
  EXPECT_EQ(to_string(target::ScheduleType::LeastActive), "LeastActive");
}

}  // namespace
}  // namespace qv_config::game_config
