/*
 * Tests runtime reflection on the weapon, target and score records: reading fields by name or
 * index through Ref, changing them through Mut, and building typed values from dynamic ones.
 * clone_value turns a record into a dynamic copy that a test can edit, and build or try_apply
 * brings it back to a typed value. build makes a new value and needs either a default or the
 * required fields, while try_apply changes an existing value and leaves fields that are not
 * mentioned alone. The last test checks that the registry knows these types and which of them have
 * a default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qv_config/game_config/level.hpp"
#include "qv_config/game_config/target.hpp"
#include "qv_config/game_config/weapon.hpp"
#include "qv_config/reflect.hpp"
#include "qv_config/user_config/user_score.hpp"

namespace {

using namespace engine::reflect;
using namespace qv_config::game_config::weapon;
using qv_config::color_format::Color;
using qv_config::game_config::target::RelativeSpawn;
using qv_config::game_config::target::RelativeSpawnDirection;
using qv_config::game_config::target::ScheduleType;
using qv_config::game_config::target::TargetMovementAction;
using qv_config::user_score::ScoreTarget;
using qv_config::user_score::UserScore;

// Starts from the declared values and sets three numbers. Tests add the optional parts they need,
// since an unset one such as clip shows up as None.
WeaponConfig plain_weapon() {
  WeaponConfig w;
  w.damage = 1.0;
  w.critical_hit_multiplier = 1.0;
  w.fire_rate = 1200.0;
  return w;
}

WeaponConfigAds some_ads() {
  WeaponConfigAds ads;
  ads.zoom_amount = 2.0f;
  ads.duration = 0.2f;
  ads.control_mode = AdsControlMode::Toggle;
  return ads;
}

// Reflection treats an optional as an enum with the variants None and Some, where Some is variant
// 1 with a single unnamed field. An update for an optional field must therefore be wrapped like
// this and not be given as the bare record.
DynamicEnum some(Box content) {
  DynamicEnum e("Some", 1, VariantKind::Tuple);
  e.push(std::move(content));
  return e;
}

TEST(WeaponReflection, FieldsByNameAndIndex) {
  WeaponConfig w = plain_weapon();
  Ref r = Ref::of(w);
  EXPECT_EQ(r.type_path(), "qv_config::game_config::weapon::WeaponConfig");
  EXPECT_EQ(r.field_count(), 13u);
  // Names must match exactly: a capital letter or a trailing space is enough to find nothing.
  for (const char* bad : {"Damage", "damage ", ""}) EXPECT_FALSE(r.field(std::string_view(bad))) << bad;
  EXPECT_TRUE(r.field("damage")->is<double>());
  EXPECT_EQ(r.field("burst_fire")->type_path(),
            "std::optional<qv_config::game_config::weapon::BurstFireConfig>");
  // The 13 fields have indexes 0 to 12, so 13 is the first one out of range and gives an empty
  // result. The std::size_t type selects lookup by index over lookup by name.
  EXPECT_FALSE(r.field(std::size_t{13}));
  EXPECT_EQ(r.name_at(13), std::nullopt);
  EXPECT_EQ(r.name_at(12), "burst_fire");
  EXPECT_EQ(r.field("damage_fall_off")->type_path(), "std::optional<qv_config::curve::CurveConfig<f64>>");

  ClipConfig clip;
  EXPECT_TRUE(Ref::of(clip).field(std::size_t{0})->is<std::uint32_t>());
  EXPECT_TRUE(Ref::of(clip).field(std::size_t{1})->is<double>());
  AdsScalingMode focal = AdsScalingMode::Focal;
  EXPECT_EQ(Ref::of(focal).variant_path(), "qv_config::game_config::weapon::AdsScalingMode::Focal");
  EXPECT_EQ(Ref::of(focal).variant_index(), 1u);
  EXPECT_EQ(Ref::of(focal).field_count(), 0u);
  EXPECT_EQ(type_info<RecoilConfig>().fields[0].type().item().type_path, "glm::vec2");
}

TEST(WeaponReflection, BuildFromDefaultsOrRequiredFields) {
  // ClipConfig has a default, so a record without fields builds into that default.
  EXPECT_EQ(build<ClipConfig>(Ref::of(DynamicStruct{})), ClipConfig{});
  DynamicStruct clip;
  // size is a 32-bit field, and a 64-bit value is not converted. When building on a default such a
  // field is passed over: size stays 5 while the matching refresh_on_kill is taken.
  clip.insert("size", std::uint64_t{12});
  clip.insert("refresh_on_kill", true);
  auto built = build<ClipConfig>(Ref::of(clip));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->size, 5u);
  EXPECT_TRUE(built->refresh_on_kill);
  DynamicStruct spread;
  // The literal is a double and the field is a float, so the value is ignored and the default of
  // 1.5 remains.
  spread.insert("spread_max", 1.0);
  EXPECT_EQ(build<SpreadConfig>(Ref::of(spread))->spread_max, 1.5f);

  DynamicStruct recoil;
  DynamicSequence pattern(Kind::List);
  // The list holds a float where the pattern needs glm::vec2. One unsuitable element makes the
  // whole list unusable, and the default pattern stays.
  pattern.push(1.0f);
  recoil.insert("spray_pattern", Box::make(std::move(pattern)));
  EXPECT_EQ(build<RecoilConfig>(Ref::of(recoil))->spray_pattern, RecoilConfig{}.spray_pattern);
  // An empty list has no element of the wrong type, so it is a valid value and replaces the
  // default pattern with nothing.
  DynamicSequence empty(Kind::List);
  DynamicStruct shotgun;
  shotgun.insert("pattern", Box::make(std::move(empty)));
  EXPECT_TRUE(build<ShotgunConfig>(Ref::of(shotgun))->pattern.empty());
  // An empty sequence of kind Array is not taken for a List, so unlike the case before it leaves
  // the default in place.
  DynamicSequence not_a_list(Kind::Array);
  DynamicStruct shotgun_array;
  shotgun_array.insert("pattern", Box::make(std::move(not_a_list)));
  EXPECT_EQ(build<ShotgunConfig>(Ref::of(shotgun_array))->pattern, ShotgunConfig{}.pattern);

  WeaponConfig w = plain_weapon();
  w.ads = some_ads();
  w.recoil = RecoilConfig{};
  Box copy = Ref::of(w).clone_value();
  EXPECT_EQ(build<WeaponConfig>(copy.ref()), w);
  auto& fields = copy.mut().downcast<DynamicStruct>()->fields();
  fields.pop_back();  // burst_fire
  // WeaponConfig has no default, so a missing field fails the build, even though burst_fire is
  // optional in the record. It has to be there as an explicit None, which the next step adds.
  EXPECT_EQ(build<WeaponConfig>(copy.ref()), std::nullopt);
  copy.mut().downcast<DynamicStruct>()->insert("burst_fire", DynamicEnum::unit("None"));
  EXPECT_EQ(build<WeaponConfig>(copy.ref()), w);
}

TEST(WeaponReflection, ApplyOntoOptionalsAndRecords) {
  DynamicStruct size_only;
  size_only.insert("size", std::uint32_t{10});

  WeaponConfig w = plain_weapon();
  w.clip = ClipConfig{5, 1.0, false, true};
  DynamicStruct update;
  update.insert("clip", some(Ref::of(size_only).clone_value()));
  ASSERT_TRUE(Mut::of(w).try_apply(Ref::of(update)));
  // Applying Some onto a clip that is present changes it in place: size becomes 10 and the final
  // true survives.
  EXPECT_EQ(w.clip, (ClipConfig{10, 1.0, false, true}));
  w.clip.reset();
  ASSERT_TRUE(Mut::of(w).try_apply(Ref::of(update)));
  // With no clip to change, a new one is built from the ClipConfig default plus size 10, so the
  // last member is now false.
  EXPECT_EQ(w.clip, (ClipConfig{10, 1.0, false, false}));

  DynamicStruct zoom_only;
  zoom_only.insert("zoom_amount", 2.0f);
  DynamicStruct ads_update;
  ads_update.insert("ads", some(Ref::of(zoom_only).clone_value()));
  auto r = Mut::of(w).try_apply(Ref::of(ads_update));
  // WeaponConfigAds has no default, and zoom_amount alone is not enough to build one, so the empty
  // ads cannot be filled and stays empty.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedTypes{"DynamicStruct",
                                                  "qv_config::game_config::weapon::WeaponConfigAds"}));
  EXPECT_EQ(w.ads, std::nullopt);

  DynamicStruct typed;
  typed.insert("damage", 2.0);
  typed.insert("fire_rate", 600.0f);
  r = Mut::of(w).try_apply(Ref::of(typed));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedTypes{"f32", "f64"}));
  // A failed apply is not undone. damage was written before the f32 given for fire_rate stopped
  // the work, so a caller that needs all or nothing must apply to a copy.
  EXPECT_EQ(w.damage, 2.0);
  EXPECT_EQ(w.fire_rate, 1200.0);

  DynamicStruct plain_clip;
  // The same clip content without the Some wrapper is a struct where an enum is expected, and it
  // is refused by kind before its fields matter.
  plain_clip.insert("clip", Ref::of(size_only).clone_value());
  r = Mut::of(w).try_apply(Ref::of(plain_clip));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedKinds{Kind::Struct, Kind::Enum}));

  w.recoil = RecoilConfig{};
  DynamicStruct none;
  // None clears an optional that holds a value, whereas leaving the field out of the update would
  // keep it.
  none.insert("recoil", DynamicEnum::unit("None"));
  ASSERT_TRUE(Mut::of(w).try_apply(Ref::of(none)));
  EXPECT_EQ(w.recoil, std::nullopt);

  AdsControlMode mode = AdsControlMode::Hold;
  // Variant names are matched by case, so "toggle" does not find Toggle, and the value is left as
  // it was.
  r = Mut::of(mode).try_apply(Ref::of(DynamicEnum::unit("toggle")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(UnknownVariant{"qv_config::game_config::weapon::AdsControlMode", "toggle"}));
  EXPECT_EQ(mode, AdsControlMode::Hold);
}

TEST(WeaponReflection, DynamicCopyAndClone) {
  WeaponConfig w = plain_weapon();
  w.ads = some_ads();
  // NaN and infinity must come through clone_value unchanged, because values are copied as they
  // are and do not pass through JSON, where both would become null.
  w.damage = std::nan("");
  w.fire_rate = std::numeric_limits<double>::infinity();
  Box copy = Ref::of(w).clone_value();
  Ref c = copy.ref();
  ASSERT_EQ(c.field_count(), 13u);
  EXPECT_EQ(c.field("clip")->variant_name(), "None");
  EXPECT_EQ(c.field("ads")->variant_index(), 1u);
  // Field 0 of the Some variant is the contained record, so reading inside an optional takes this
  // extra step.
  Ref ads = *c.field("ads")->field(std::size_t{0});
  EXPECT_EQ(ads.field_count(), 13u);
  EXPECT_EQ(ads.field("secondary_zoom_amount")->variant_name(), "None");
  EXPECT_EQ(ads.field("control_mode")->variant_name(), "Toggle");
  EXPECT_EQ(ads.field("control_mode")->variant_index(), 1u);
  EXPECT_TRUE(std::isnan(*c.field("damage")->downcast<double>()));
  EXPECT_TRUE(std::isinf(*c.field("fire_rate")->downcast<double>()));

  ShotgunConfig shotgun;
  // clone keeps the concrete type, so take can hand out a ShotgunConfig. clone_value gives a
  // DynamicStruct instead, which has to go through build.
  auto cloned = Ref::of(shotgun).clone();
  ASSERT_TRUE(cloned);
  auto back = cloned->take<ShotgunConfig>();
  ASSERT_TRUE(back);
  // Changing the copy must leave the original pattern alone, which shows that the list was copied
  // and is not shared.
  back->pattern[0].x = 5;
  EXPECT_EQ(shotgun, ShotgunConfig{});

  ClipConfig clip;
  ASSERT_TRUE(Mut::of(clip).set(Box::make(ClipConfig{1, 2.0, true, true})));
  EXPECT_EQ(clip.size, 1u);
  // A value of the wrong type comes back inside the error, so the caller still owns it and can use
  // it again.
  auto refused = Mut::of(clip).set(Box::make(SpreadConfig{}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().ref().is<SpreadConfig>());
}

// A 2D vector equals only a 2D vector: its dynamic record of x and y is another type.
TEST(WeaponReflection, PointsCompareByType) {
  const glm::vec2 point{1.0f, 2.0f};
  EXPECT_EQ(Ref::of(point).partial_eq(Ref::of(glm::vec2{1.0f, 2.0f})), true);
  EXPECT_EQ(Ref::of(point).partial_eq(Ref::of(glm::vec2{1.0f, 3.0f})), false);
  // The usual float rules apply to each coordinate: 0.0 equals -0.0, and NaN equals nothing, not
  // even another NaN.
  EXPECT_EQ(Ref::of(glm::vec2{0.0f, 1.0f}).partial_eq(Ref::of(glm::vec2{-0.0f, 1.0f})), true);
  EXPECT_EQ(Ref::of(glm::vec2{std::nanf(""), 1.0f}).partial_eq(Ref::of(glm::vec2{std::nanf(""), 1.0f})),
            false);
  DynamicStruct same_fields;
  same_fields.insert("x", 1.0f);
  same_fields.insert("y", 2.0f);
  EXPECT_EQ(Ref::of(point).partial_eq(Ref::of(same_fields)), false);

  RecoilConfig recoil;
  ASSERT_FALSE(recoil.spray_pattern.empty());
  // In the dynamic copy the points of the pattern are records of x and y, which are not equal to
  // glm::vec2, so the record differs from its own copy. Once the pattern is empty no point is left
  // to compare and the two are equal.
  EXPECT_EQ(Ref::of(recoil).partial_eq(Ref::of(recoil).clone_value().ref()), false);
  recoil.spray_pattern.clear();
  EXPECT_EQ(Ref::of(recoil).partial_eq(Ref::of(recoil).clone_value().ref()), true);
  ClipConfig clip;
  EXPECT_EQ(Ref::of(clip).partial_eq(Ref::of(clip).clone_value().ref()), true);
}

TEST(DrillTypeReflection, VariantsApplyAndBuild) {
  TargetMovementAction action = qv_config::game_config::target::Turn{qv_config::axes::Axes::X};
  DynamicEnum randomize("RandomizeAcceleration", 1, VariantKind::Tuple);
  randomize.push(qv_config::axes::Axes::YZ);
  // Applying a different variant replaces the held one, so action changes from Turn to
  // RandomizeAcceleration together with its content.
  ASSERT_TRUE(Mut::of(action).try_apply(Ref::of(randomize)));
  EXPECT_EQ(Ref::of(action).variant_name(), "RandomizeAcceleration");
  EXPECT_FALSE(Ref::of(action).hash());

  // action no longer holds a Turn, so one has to be made from the update alone. Without its single
  // field that fails, and the error names the field by position as ".0".
  DynamicEnum empty("Turn", 0, VariantKind::Tuple);
  auto r = Mut::of(action).try_apply(Ref::of(empty));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MissingEnumField{"Turn", ".0"}));
  DynamicEnum wrong("Turn", 0, VariantKind::Tuple);
  // The field is present but has the wrong type, so the error now names both types instead of a
  // missing field.
  wrong.push(1.0f);
  r = Mut::of(action).try_apply(Ref::of(wrong));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedTypes{"f32", "qv_config::axes::Axes"}));
  r = Mut::of(action).try_apply(Ref::of(DynamicEnum::unit("turn")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            ApplyError(UnknownVariant{"qv_config::game_config::target::TargetMovementAction", "turn"}));

  ScheduleType schedule = ScheduleType::LeastActive;
  EXPECT_EQ(Ref::of(schedule).variant_index(), 2u);
  EXPECT_EQ(Ref::of(schedule).field_count(), 0u);
  EXPECT_TRUE(Ref::of(schedule).hash());
  // A struct says nothing about which variant is meant, and here there is no default to fall back
  // on as there is for ClipConfig.
  EXPECT_EQ(build<ScheduleType>(Ref::of(DynamicStruct{})), std::nullopt);
  EXPECT_EQ(build<ScheduleType>(Ref::of(DynamicEnum::unit("LeastActive", 2))), ScheduleType::LeastActive);

  RelativeSpawnDirection direction = RelativeSpawnDirection::RandomRange;
  // The update gives a name and no index. The variant is found by that name and turns out to be
  // number 0.
  ASSERT_TRUE(Mut::of(direction).try_apply(Ref::of(DynamicEnum::unit("None"))));
  EXPECT_EQ(Ref::of(direction).variant_index(), 0u);

  RelativeSpawn spawn;
  EXPECT_TRUE(Ref::of(spawn).field("y"));
  EXPECT_FALSE(Ref::of(spawn).field("Y"));
}

TEST(ScoreReflection, FieldsApplyAndBuild) {
  UserScore score;
  score.targets = {{"a", 1.0, Color::srgb(1, 0, 0), false, false},
                   {"b", 2.0, Color::srgb(0, 1, 0), true, false},
                   {"c", 3.0, Color::srgb(0, 0, 1), false, true}};
  Ref r = Ref::of(score);
  EXPECT_EQ(r.type_path(), "qv_config::user_score::UserScore");
  EXPECT_EQ(r.field_count(), 4u);
  EXPECT_EQ(Ref::of(score.targets[0]).field_count(), 5u);
  EXPECT_EQ(Ref::of(score.targets[0]).field("color")->type_path(), "qv_config::color_format::Color");

  Box copy = r.clone_value();
  // Unlike a list of glm::vec2, the non-empty targets compare equal to their dynamic copy, so the
  // records inside, colours included, match it.
  EXPECT_EQ(r.partial_eq(copy.ref()), true);
  EXPECT_EQ(build<UserScore>(copy.ref()), score);
  auto& fields = copy.mut().downcast<DynamicStruct>()->fields();
  fields.pop_back();  // pace_target
  // UserScore needs pace_target to be built, while the apply below accepts the same shortened
  // copy: the missing field keeps its value and best goes back from 5 to its old value.
  EXPECT_EQ(build<UserScore>(copy.ref()), std::nullopt);
  UserScore applied = score;
  applied.best = 5;
  ASSERT_TRUE(Mut::of(applied).try_apply(copy.ref()));
  EXPECT_EQ(applied, score);

  DynamicStruct no_color;
  no_color.insert("name", std::string("x"));
  no_color.insert("value", 1.0);
  no_color.insert("hide", false);
  no_color.insert("pace", false);
  // ScoreTarget cannot be built without color, although the other four fields are given.
  EXPECT_EQ(build<ScoreTarget>(Ref::of(no_color)), std::nullopt);

  DynamicStruct best;
  best.insert("best", 9.0);
  // A name the record does not have is ignored when applying, so this does not stop best from
  // being set.
  best.insert("other", 1);
  ASSERT_TRUE(Mut::of(applied).try_apply(Ref::of(best)));
  EXPECT_EQ(applied.best, 9.0);
  DynamicStruct text_best;
  text_best.insert("best", std::string("9"));
  // Text is not converted to a number, even if it reads as one.
  EXPECT_FALSE(Mut::of(applied).try_apply(Ref::of(text_best)));

  std::vector<ScoreTarget> two(score.targets.begin(), score.targets.begin() + 2);
  two[0].name = "changed";
  DynamicStruct list_update;
  list_update.insert("targets", Ref::of(two).clone_value());
  // Lists are applied element by element and never cut short: two elements onto three change the
  // first two and leave the third, so the size stays 3.
  ASSERT_TRUE(Mut::of(applied).try_apply(Ref::of(list_update)));
  ASSERT_EQ(applied.targets.size(), 3u);
  EXPECT_EQ(applied.targets[0].name, "changed");
  std::vector<ScoreTarget> four = score.targets;
  four.push_back({"d", 4.0, Color::srgb(1, 1, 1), false, false});
  // Inserting under a name already in use replaces the earlier value, so the update now carries
  // four targets.
  list_update.insert("targets", Ref::of(four).clone_value());
  ASSERT_TRUE(Mut::of(applied).try_apply(Ref::of(list_update)));
  // Elements beyond the current end are added, which makes "d" the fourth target.
  EXPECT_EQ(applied.targets.size(), 4u);
  EXPECT_EQ(applied.targets[3].name, "d");
}

TEST(ConfigRegistry, RegistersTheReflectedRecords) {
  TypeRegistry registry;
  qv_config::register_types(registry);
  for (const char* path :
       {"qv_config::game_config::weapon::WeaponConfig", "qv_config::game_config::weapon::WeaponConfigAds",
        "qv_config::game_config::weapon::ClipConfig", "qv_config::game_config::weapon::AdsScalingMode",
        "qv_config::curve::CurveConfig<f64>", "qv_config::curve::SplinePoint<f64>", "glm::vec2",
        "qv_config::game_config::target::TargetMovementAction", "qv_config::axes::Axes",
        "qv_config::game_config::target::RelativeSpawnDirection", "qv_config::game_config::level::CuboidVolume",
        "glm::quat", "qv_config::user_score::UserScore", "qv_config::user_score::ScoreTarget",
        "qv_config::color_format::Color", "qv_config::rand::F64Generator"}) {
    EXPECT_NE(registry.get(path), nullptr) << path;
  }
  EXPECT_NE(registry.get<ClipConfig>()->make_default, nullptr);
  // An empty make_default marks the types that build refuses to complete from partial input, as
  // seen with WeaponConfig and WeaponConfigAds above.
  EXPECT_EQ(registry.get<WeaponConfig>()->make_default, nullptr);
  EXPECT_EQ(registry.get<WeaponConfigAds>()->make_default, nullptr);
}

}  // namespace
