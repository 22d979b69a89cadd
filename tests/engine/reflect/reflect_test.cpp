/*
 * Exercises the reflection library on a small set of made-up shop types. Each type is paired with
 * a describe function, from which the library derives type information, access to fields and
 * variants, and ways to compare, print, copy, apply and build values. The tests mostly move data
 * between two forms: real C++ values seen through Ref and Mut, and dynamic values that hold named
 * or numbered boxes. Applying changes an existing value in place, whereas building makes a new one
 * or gives nothing. The type paths, field order and defaults declared at the top are repeated in
 * the expected results, so a change there has to be carried through the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/reflect/reflection.hpp"

namespace shop {

namespace rs = engine::reflect::schema;

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Vec2&) const = default;
};

// The describe overloads stand in the namespace of their types, where argument-dependent lookup
// can find them through the type argument of Of. The module path is plain text and need not match
// the C++ namespace: this type is shop::Vec2 in code but shop::math::Vec2 in reflection.
constexpr auto describe(rs::Of<Vec2>) {
  // all_defaulted lets a build fill a missing field from the member's initializer, so a Vec2 built
  // from x alone gets y = 0.
  return rs::record<Vec2>("shop::math", "Vec2", rs::field("x", &Vec2::x), rs::field("y", &Vec2::y))
      .all_defaulted();
}

// The tests spell these initial values out, for example Clip{10, 1.0, false, false} after building
// from a size of 10 alone.
struct Clip {
  std::uint32_t size = 5;
  double reload_time = 1.0;
  bool reward_on_hit = false;
  bool refresh_on_kill = false;
  bool operator==(const Clip&) const = default;
};

constexpr auto describe(rs::Of<Clip>) {
  return rs::record<Clip>("shop::weapon", "Clip", rs::field("size", &Clip::size),
                          rs::field("reload_time", &Clip::reload_time),
                          rs::field("reward_on_hit", &Clip::reward_on_hit),
                          rs::field("refresh_on_kill", &Clip::refresh_on_kill))
      .all_defaulted();
}

enum class Mode { Hold, Toggle };

// The order of the units sets the variant index: Hold is 0 and Toggle is 1.
constexpr auto describe(rs::Of<Mode>) {
  return rs::enumeration<Mode>("shop::weapon", "Mode", rs::unit("Hold", Mode::Hold),
                               rs::unit("Toggle", Mode::Toggle));
}

struct Flags {
  std::uint8_t bits = 0;
  bool operator==(const Flags&) const = default;
};

// A tuple record has no field names, so bits can be reached by index 0 but not by name.
constexpr auto describe(rs::Of<Flags>) { return rs::tuple_record<Flags>("shop::math", "Flags", &Flags::bits); }

// Turn and Spin have the same content, so only the chosen alternative tells them apart. That makes
// them fit to test a switch of variant.
struct Turn {
  Flags axes;
  bool operator==(const Turn&) const = default;
};
struct Spin {
  Flags axes;
  bool operator==(const Spin&) const = default;
};
struct Range {
  double min = 0;
  double max = 0;
  bool operator==(const Range&) const = default;
};
struct Stop {
  bool operator==(const Stop&) const = default;
};

// Deriving from std::variant gives the tests a type of their own to describe, and the inherited
// constructors let an alternative such as Range be assigned directly.
struct Action : std::variant<Turn, Spin, Range, Stop> {
  using variant::variant;
  // Compares the std::variant base, so two actions are equal only if they hold the same
  // alternative with equal content.
  bool operator==(const Action&) const = default;
};

// The variants follow the order of the std::variant alternatives: Turn is 0, Spin 1, Range 2 and
// Stop 3. Their fields are given as member pointers without names, hence errors call them ".0" and
// ".1".
constexpr auto describe(rs::Of<Action>) {
  return rs::tagged<Action>("shop::weapon", "Action", rs::adjacent("type", "value"),
                            rs::tuple_variant<Turn>("Turn", &Turn::axes),
                            rs::tuple_variant<Spin>("Spin", &Spin::axes),
                            rs::tuple_variant<Range>("Range", &Range::min, &Range::max),
                            rs::unit_variant<Stop>("Stop"));
}

template <class T>
struct Keyed {
  float time = 0;
  T value{};
  bool operator==(const Keyed&) const = default;
};

// One description serves every T; the type argument becomes part of the path, as in
// shop::curve::Keyed<f64> for double.
template <class T>
constexpr auto describe(rs::Of<Keyed<T>>) {
  return rs::record<Keyed<T>>("shop::curve", "Keyed", rs::field("time", &Keyed<T>::time),
                              rs::field("value", &Keyed<T>::value));
}

struct Weapon {
  double damage = 1.0;
  std::optional<Clip> clip;
  Mode mode = Mode::Hold;
  std::vector<Vec2> pattern;
  Action action = Stop{};
  bool operator==(const Weapon&) const = default;
};

// Without all_defaulted the member initializers don't count for reflection: a build needs all five
// fields, and the registry offers no default value. The order given here is also the order of
// fields in dynamic copies and debug text.
constexpr auto describe(rs::Of<Weapon>) {
  return rs::record<Weapon>("shop::weapon", "Weapon", rs::field("damage", &Weapon::damage),
                            rs::field("clip", &Weapon::clip), rs::field("mode", &Weapon::mode),
                            rs::field("pattern", &Weapon::pattern), rs::field("action", &Weapon::action));
}

// A record with a counter that reflection leaves out: built values get a fresh one, clones are
// refused.
struct Dice {
  std::uint32_t sides = 6;
  std::uint64_t state = 0;
  bool operator==(const Dice&) const = default;
};

// Starts well above the hand-written states 7 and 9 and grows with each fill, so a refilled state
// can be told from a copied one.
inline std::uint64_t next_dice_state = 100;

constexpr auto describe(rs::Of<Dice>) {
  // The function runs when a Dice is built, not when one is applied to. The name "state" is only
  // used to say which member prevents a clone.
  return rs::record<Dice>("shop::game", "Dice", rs::field("sides", &Dice::sides))
      .with_hidden("state", [](Dice& d) { d.state = next_dice_state++; });
}

// A record holding such records, whole, optional and in a list: its own clone is refused too.
struct DiceCup {
  std::string label;
  std::optional<Dice> spare;
  std::vector<Dice> dice;
};

constexpr auto describe(rs::Of<DiceCup>) {
  return rs::record<DiceCup>("shop::game", "DiceCup", rs::field("label", &DiceCup::label),
                             rs::field("spare", &DiceCup::spare), rs::field("dice", &DiceCup::dice));
}

}  // namespace shop

namespace {

using namespace engine::reflect;
using shop::Action;
using shop::Clip;
using shop::Mode;
using shop::Vec2;
using shop::Weapon;

DynamicStruct make_struct(std::vector<std::pair<std::string, Box>> fields) {
  DynamicStruct s;
  for (auto& [name, value] : fields) s.insert(name, std::move(value));
  return s;
}

// Each field differs from Weapon's own initial value, so a field lost in a copy or a build shows
// up in a comparison.
Weapon sample() {
  Weapon w;
  w.damage = 2.5;
  w.clip = Clip{7, 2.0, true, false};
  w.mode = Mode::Toggle;
  w.pattern = {{0.0f, 0.1f}, {0.5f, -1.0f}};
  w.action = shop::Turn{{5}};
  return w;
}

TEST(TypeInfo, PathsOfEachKind) {
  struct Case {
    const TypeInfo& info;
    Kind kind;
    const char* path;
    const char* short_path;
    const char* ident;
    const char* module;
    const char* crate;
  };
  // Full paths use the full paths of their type arguments and short paths the short ones, while
  // ident drops the arguments. Built-in types and tuples have no module or crate; standard library
  // templates are listed under "std".
  const Case cases[] = {
      {type_info<Clip>(), Kind::Struct, "shop::weapon::Clip", "Clip", "Clip", "shop::weapon", "shop"},
      {type_info<shop::Flags>(), Kind::TupleStruct, "shop::math::Flags", "Flags", "Flags", "shop::math", "shop"},
      {type_info<Mode>(), Kind::Enum, "shop::weapon::Mode", "Mode", "Mode", "shop::weapon", "shop"},
      {type_info<shop::Keyed<double>>(), Kind::Struct, "shop::curve::Keyed<f64>", "Keyed<f64>", "Keyed",
       "shop::curve", "shop"},
      {type_info<float>(), Kind::Opaque, "f32", "f32", "f32", "", ""},
      {type_info<std::optional<Clip>>(), Kind::Enum, "std::optional<shop::weapon::Clip>", "optional<Clip>",
       "optional", "std", "std"},
      {type_info<std::vector<Vec2>>(), Kind::List, "std::vector<shop::math::Vec2>", "vector<Vec2>", "vector",
       "std", "std"},
      {type_info<std::pair<float, double>>(), Kind::Tuple, "(f32, f64)", "(f32, f64)", "(f32, f64)", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.info.kind, c.kind) << c.path;
    EXPECT_EQ(c.info.type_path, c.path);
    EXPECT_EQ(c.info.short_path, c.short_path);
    EXPECT_EQ(c.info.ident, c.ident);
    EXPECT_EQ(c.info.module_path, c.module);
    EXPECT_EQ(c.info.crate_name, c.crate);
  }
  const auto& keyed = type_info<shop::Keyed<double>>();
  ASSERT_EQ(keyed.generics.size(), 1u);
  EXPECT_EQ(keyed.generics[0].name, "T");
  EXPECT_EQ(keyed.generics[0].type().type_path, "f64");
  ASSERT_EQ(type_info<Action>().variants.size(), 4u);
  EXPECT_EQ(type_info<Action>().variants[2].fields[1].type().type_path, "f64");
  EXPECT_EQ(type_info<Clip>().field_index("reload_time"), 1u);
  // There is one description object per type, so descriptions can be compared by address.
  EXPECT_EQ(&type_info<Clip>(), &type_info<Clip>());
}

TEST(Fields, ByNameAndIndexReachTheSameStorage) {
  Clip clip;
  // m and r both refer to clip and hold no copy, which is why the write through m below can be
  // read through r.
  Mut m = Mut::of(clip);
  Ref r = m;
  EXPECT_EQ(r.field_count(), 4u);
  EXPECT_EQ(r.name_at(1), "reload_time");
  EXPECT_EQ(r.name_at(4), std::nullopt);
  EXPECT_FALSE(r.field(std::size_t{4}));
  // Names have to match exactly: another case, a trailing space, an empty name and a mere
  // beginning all find nothing.
  for (const char* bad : {"Size", "size ", "", "siz"}) EXPECT_FALSE(r.field(std::string_view(bad))) << bad;
  ASSERT_TRUE(r.field("size"));
  EXPECT_EQ(*r.field("size")->downcast<std::uint32_t>(), 5u);
  *m.field("size")->downcast<std::uint32_t>() = 9;
  EXPECT_EQ(*r.field(std::size_t{0})->downcast<std::uint32_t>(), 9u);
  // downcast gives a null pointer for another type and doesn't convert the number.
  EXPECT_EQ(r.field("size")->downcast<double>(), nullptr);

  std::vector<std::string> names;
  // The loop needs no count, since field(4) is empty and ends it after the four fields.
  for (std::size_t i = 0; auto f = r.field(i); ++i) names.emplace_back(*r.name_at(i));
  EXPECT_EQ(names, (std::vector<std::string>{"size", "reload_time", "reward_on_hit", "refresh_on_kill"}));
  std::vector<std::string> types;
  for (Ref f : r.fields()) types.emplace_back(f.type_path());
  EXPECT_EQ(types, (std::vector<std::string>{"u32", "f64", "bool", "bool"}));

  shop::Flags flags{3};
  Ref fr = Ref::of(flags);
  EXPECT_EQ(fr.field_count(), 1u);
  EXPECT_EQ(fr.name_at(0), std::nullopt);
  EXPECT_FALSE(fr.field("bits"));
  EXPECT_EQ(*fr.field(std::size_t{0})->downcast<std::uint8_t>(), 3);
}

TEST(Variants, NameIndexKindAndFields) {
  Action a = shop::Range{1.0, 2.0};
  Ref r = Ref::of(a);
  EXPECT_EQ(r.variant_name(), "Range");
  EXPECT_EQ(r.variant_index(), 2u);
  EXPECT_EQ(r.variant_kind(), VariantKind::Tuple);
  EXPECT_EQ(r.variant_path(), "shop::weapon::Action::Range");
  EXPECT_EQ(r.field_count(), 2u);
  EXPECT_EQ(*r.field(std::size_t{1})->downcast<double>(), 2.0);
  EXPECT_FALSE(r.field(std::size_t{2}));
  // The struct Range has a member called min, but its variant is described as a tuple, so the name
  // isn't known here.
  EXPECT_FALSE(r.field("min"));

  Mode mode = Mode::Toggle;
  Ref mr = Ref::of(mode);
  EXPECT_EQ(mr.variant_name(), "Toggle");
  EXPECT_EQ(mr.variant_index(), 1u);
  EXPECT_EQ(mr.field_count(), 0u);

  // An optional reflects as an enum in which None has index 0 and no fields, and Some has index 1
  // and the value as its only field.
  std::optional<Clip> none;
  EXPECT_EQ(Ref::of(none).variant_name(), "None");
  EXPECT_EQ(Ref::of(none).field_count(), 0u);
  std::optional<Clip> some = Clip{};
  EXPECT_EQ(Ref::of(some).variant_name(), "Some");
  EXPECT_EQ(Ref::of(some).variant_index(), 1u);
  EXPECT_TRUE(Ref::of(some).field(std::size_t{0})->is<Clip>());
}

TEST(Apply, StructIsAPartialUpdateUpToTheFirstFailure) {
  Clip clip;
  DynamicStruct ok;
  ok.insert("size", std::uint32_t{7});
  // A field the target doesn't have is passed over and causes no error.
  ok.insert("unknown", 1.0f);
  ASSERT_TRUE(Mut::of(clip).try_apply(Ref::of(ok)));
  EXPECT_EQ(clip, (Clip{7, 1.0, false, false}));

  DynamicStruct bad;
  // Fields are applied in the order of the incoming struct. reload_time becomes 2.0, then size
  // fails because 7.0 is an f64 and not a u32, and reward_on_hit is never reached. What was
  // written before the failure stays.
  bad.insert("reload_time", 2.0);
  bad.insert("size", 7.0);
  bad.insert("reward_on_hit", true);
  auto r = Mut::of(clip).try_apply(Ref::of(bad));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedTypes{"f64", "u32"}));
  EXPECT_EQ(clip, (Clip{7, 2.0, false, false}));

  DynamicEnum not_struct = DynamicEnum::unit("Hold");
  r = Mut::of(clip).try_apply(Ref::of(not_struct));
  ASSERT_FALSE(r);
  // Errors name the kind or type that was given first and the expected one second.
  EXPECT_EQ(r.error(), ApplyError(MismatchedKinds{Kind::Enum, Kind::Struct}));
  Mode mode = Mode::Hold;
  r = Mut::of(mode).try_apply(Ref::of(ok));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedKinds{Kind::Struct, Kind::Enum}));
}

TEST(Apply, EnumsSwitchOrFailAndKeepTheirValue) {
  struct Case {
    const char* name;
    Action start;
    DynamicEnum value;
    std::optional<ApplyError> error;
    Action end;
  };
  // Without boxes the value is of unit kind. Applied to a variant that has fields, it is reported
  // as a missing field and not as a wrong kind.
  auto enum_with = [](const char* name, std::size_t index, std::vector<Box> fields) {
    DynamicEnum e(name, index, fields.empty() ? VariantKind::Unit : VariantKind::Tuple);
    for (auto& f : fields) e.push(std::move(f));
    return e;
  };
  // Boxes each value under its exact type, so 5.0 is an f64 but 1.0f is an f32, which the
  // wrong-type case relies on.
  auto boxes = [](auto... values) {
    std::vector<Box> out;
    (out.push_back(Box::make(values)), ...);
    return out;
  };
  std::vector<Case> cases;
  cases.push_back({"switch", shop::Turn{{1}}, enum_with("Spin", 1, boxes(shop::Flags{6})), std::nullopt,
                   shop::Spin{{6}}});
  // With the variant unchanged, missing fields are allowed: Range{1, 2} takes 5 as its first field
  // and keeps 2 as its second.
  cases.push_back({"same variant applies in place", shop::Range{1, 2}, enum_with("Range", 2, boxes(5.0)),
                   std::nullopt, shop::Range{5, 2}});
  cases.push_back({"missing field", shop::Turn{{1}}, enum_with("Spin", 1, {}),
                   MissingEnumField{"Spin", ".0"}, shop::Turn{{1}}});
  // A switch has no old fields to fall back on, so the new variant needs all of its own. Range
  // with one field fails on ".1".
  cases.push_back({"second field missing", shop::Turn{{1}}, enum_with("Range", 2, boxes(1.0)),
                   MissingEnumField{"Range", ".1"}, shop::Turn{{1}}});
  cases.push_back({"wrong field type", shop::Turn{{1}}, enum_with("Spin", 1, boxes(1.0f)),
                   MismatchedTypes{"f32", "shop::math::Flags"}, shop::Turn{{1}}});
  // The name decides: "spin" is unknown although its index 1 would fit Spin.
  cases.push_back({"unknown", shop::Turn{{1}}, enum_with("spin", 1, boxes(shop::Flags{1})),
                   UnknownVariant{"shop::weapon::Action", "spin"}, shop::Turn{{1}}});
  cases.push_back({"unit", shop::Turn{{1}}, enum_with("Stop", 3, {}), std::nullopt, shop::Stop{}});
  for (auto& c : cases) {
    Action a = c.start;
    auto r = Mut::of(a).try_apply(Ref::of(c.value));
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name << ": " << to_string(r.error());
    } else {
      EXPECT_TRUE(r) << c.name;
    }
    // Checked after failures too, because a failed switch has to leave the old variant whole.
    EXPECT_EQ(a, c.end) << c.name;
  }

  Mode mode = Mode::Hold;
  auto toggle = DynamicEnum::unit("Toggle", 1);
  EXPECT_TRUE(Mut::of(mode).try_apply(Ref::of(toggle)));
  EXPECT_EQ(mode, Mode::Toggle);
  auto lower = DynamicEnum::unit("hold");
  auto r = Mut::of(mode).try_apply(Ref::of(lower));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(UnknownVariant{"shop::weapon::Mode", "hold"}));
  EXPECT_EQ(mode, Mode::Toggle);

  shop::Flags flags{1};
  DynamicSequence tuple(Kind::TupleStruct);
  // No narrowing takes place: an i32 is refused for a u8 field even though 4 would fit.
  tuple.push(std::int32_t{4});
  r = Mut::of(flags).try_apply(Ref::of(tuple));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedTypes{"i32", "u8"}));
  DynamicStruct not_tuple;
  r = Mut::of(flags).try_apply(Ref::of(not_tuple));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedKinds{Kind::Struct, Kind::TupleStruct}));
  EXPECT_EQ(flags.bits, 1);
}

TEST(Apply, OptionalsSwitchBuildAndUpdate) {
  DynamicStruct only_size;
  only_size.insert("size", std::uint32_t{10});
  // Makes a fresh Some around a copy of only_size, a partial Clip that carries just its size.
  auto some = [&] {
    DynamicEnum e("Some", 1, VariantKind::Tuple);
    e.push(only_size.fields().empty() ? Box() : Ref::of(only_size).clone_value());
    return e;
  };

  std::optional<Clip> present = Clip{5, 1.0, false, true};
  // The temporary from some() lives until the end of the statement, so the Ref to it stays valid
  // during the call. A Clip already present is updated in place: size turns to 10 and
  // refresh_on_kill stays true.
  ASSERT_TRUE(Mut::of(present).try_apply(Ref::of(some())));
  EXPECT_EQ(present, (Clip{10, 1.0, false, true}));

  std::optional<Clip> absent;
  // With no Clip to update, one is built from size 10 and the declared defaults, so
  // refresh_on_kill is false here.
  ASSERT_TRUE(Mut::of(absent).try_apply(Ref::of(some())));
  EXPECT_EQ(absent, (Clip{10, 1.0, false, false}));

  auto none = DynamicEnum::unit("None");
  ASSERT_TRUE(Mut::of(present).try_apply(Ref::of(none)));
  EXPECT_EQ(present, std::nullopt);
  // Applying None to an optional that is already empty succeeds too.
  ASSERT_TRUE(Mut::of(present).try_apply(Ref::of(none)));

  DynamicEnum empty_some("Some", 1, VariantKind::Tuple);
  // The assignment empties absent and yields a reference to it, so Mut refers to absent itself and
  // not to a temporary.
  auto r = Mut::of(absent = std::nullopt).try_apply(Ref::of(empty_some));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MissingEnumField{"Some", ".0"}));

  DynamicEnum some_float("Some", 1, VariantKind::Tuple);
  some_float.push(1.0f);
  r = Mut::of(absent).try_apply(Ref::of(some_float));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedTypes{"f32", "shop::weapon::Clip"}));
  // The Clip couldn't be built from a float, so the optional stays empty.
  EXPECT_EQ(absent, std::nullopt);

  auto other = DynamicEnum::unit("Fov");
  r = Mut::of(absent).try_apply(Ref::of(other));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(UnknownVariant{"std::optional<shop::weapon::Clip>", "Fov"}));
}

TEST(Apply, ListsReplaceTheirHeadAndGrowButNeverShrink) {
  std::vector<Vec2> five = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}};
  DynamicSequence three(Kind::List);
  for (float y : {10.0f, 20.0f, 30.0f}) three.push(Vec2{1, y});
  // Elements are matched by position: the first three are overwritten, and {0, 4} and {0, 5} stay
  // because the incoming list has nothing for them.
  ASSERT_TRUE(Mut::of(five).try_apply(Ref::of(three)));
  EXPECT_EQ(five, (std::vector<Vec2>{{1, 10}, {1, 20}, {1, 30}, {0, 4}, {0, 5}}));

  std::vector<Vec2> one = {{0, 0}};
  // The one existing element is updated and the two further ones are added, which gives three.
  ASSERT_TRUE(Mut::of(one).try_apply(Ref::of(three)));
  EXPECT_EQ(one.size(), 3u);

  DynamicSequence bad(Kind::List);
  bad.push(Vec2{});
  bad.push(1.0);
  std::vector<Vec2> empty;
  auto r = Mut::of(empty).try_apply(Ref::of(bad));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedTypes{"f64", "shop::math::Vec2"}));
  DynamicStruct s;
  r = Mut::of(empty).try_apply(Ref::of(s));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedKinds{Kind::Struct, Kind::List}));
}

TEST(Equality, ByNamesAndValuesInAnyOrder) {
  Clip clip{7, 2.0, true, false};
  auto same = make_struct({});
  same.insert("refresh_on_kill", false);
  same.insert("size", std::uint32_t{7});
  same.insert("reward_on_hit", true);
  same.insert("reload_time", 2.0);
  EXPECT_EQ(Ref::of(clip).partial_eq(Ref::of(same)), true);

  auto missing = make_struct({});
  missing.insert("size", std::uint32_t{7});
  // Equality is no partial match: a field that only one side has makes the two unequal, whichever
  // side it is.
  EXPECT_EQ(Ref::of(clip).partial_eq(Ref::of(missing)), false);
  same.insert("extra", 1);
  EXPECT_EQ(Ref::of(clip).partial_eq(Ref::of(same)), false);

  float nan = std::nanf("");
  // The value is compared and not the address, so a NaN differs even from itself.
  EXPECT_EQ(Ref::of(nan).partial_eq(Ref::of(nan)), false);
  // An f32 and an f64 are never equal here, even if they stand for the same number.
  EXPECT_EQ(Ref::of(1.0f).partial_eq(Ref::of(1.0)), false);

  Weapon w = sample();
  Box copy = Ref::of(w).clone_value();
  // clone_value gives a dynamic value in place of a Weapon, yet the two compare equal in both
  // directions.
  EXPECT_TRUE(copy.ref().is_dynamic());
  EXPECT_EQ(Ref::of(w).partial_eq(copy.ref()), true);
  EXPECT_EQ(copy.ref().partial_eq(Ref::of(w)), true);
  Weapon other = w;
  other.action = shop::Turn{{4}};
  EXPECT_EQ(Ref::of(other).partial_eq(copy.ref()), false);
}

TEST(Hash, OnlyWhereEveryPartHasOne) {
  EXPECT_TRUE(Ref::of(Mode::Toggle).hash());
  EXPECT_NE(Ref::of(Mode::Toggle).hash(), Ref::of(Mode::Hold).hash());
  EXPECT_FALSE(Ref::of(Clip{}).hash());
  EXPECT_FALSE(Ref::of(1.0f).hash());
  EXPECT_TRUE(Ref::of(std::uint8_t{1}).hash());
  Action turn = shop::Turn{{1}};
  EXPECT_FALSE(Ref::of(turn).hash());  // a tuple struct has none
  // Stop carries no fields, so nothing in it lacks a hash. Whether an Action can be hashed
  // therefore depends on the variant it holds.
  Action stop = shop::Stop{};
  EXPECT_TRUE(Ref::of(stop).hash());
  EXPECT_TRUE(Ref::of(std::vector<Vec2>{}).hash());
  // The inner braces make one default Vec2. Records have no hash, so a list that holds one has
  // none either, while the empty list above does.
  EXPECT_FALSE(Ref::of(std::vector<Vec2>{{}}).hash());
}

TEST(Debug, TypePathAndFieldsInOrder) {
  // Floating-point numbers keep a decimal part, so 1.0 can't be mistaken for an integer.
  EXPECT_EQ(Ref::of(Clip{}).debug(),
            "shop::weapon::Clip { size: 5, reload_time: 1.0, reward_on_hit: false, refresh_on_kill: false }");
  Weapon w = sample();
  // Records and tuple structs are printed with their full path, but enum values only with their
  // variant name, as in "mode: Toggle" and "Turn(...)".
  EXPECT_EQ(Ref::of(w).debug(),
            "shop::weapon::Weapon { damage: 2.5, clip: Some(shop::weapon::Clip { size: 7, reload_time: 2.0, "
            "reward_on_hit: true, refresh_on_kill: false }), mode: Toggle, pattern: "
            "[shop::math::Vec2 { x: 0.0, y: 0.1 }, shop::math::Vec2 { x: 0.5, y: -1.0 }], "
            "action: Turn(shop::math::Flags(5)) }");
}

TEST(Clone, DeepCopiesOfTheSameType) {
  Weapon w = sample();
  // Unlike clone_value, clone gives a box with a real Weapon in it, which take can then move out.
  auto cloned = Ref::of(w).clone();
  ASSERT_TRUE(cloned);
  EXPECT_TRUE(cloned->ref().is<Weapon>());
  auto back = cloned->take<Weapon>();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, w);
  // Changing the clone's pattern must leave the original alone, which shows that the vector's
  // elements were copied and not shared.
  back->pattern[0].x = 99;
  EXPECT_EQ(w.pattern[0].x, 0.0f);
}

TEST(Clone, RefusedForARecordWithAHiddenMemberWhichBuildingRefills) {
  const shop::Dice dice{20, 7};
  auto cloned = Ref::of(dice).clone();
  ASSERT_FALSE(cloned);
  // The error names the hidden member and the record that has it.
  EXPECT_EQ(cloned.error(), CloneError(FieldNotCloneable{"state", "", "shop::game::Dice"}));

  Box copy = Ref::of(dice).clone_value();
  // Two builds from the same copy take two numbers from the counter, so neither the old state 7
  // nor each other's state is repeated.
  auto first = build<shop::Dice>(copy.ref());
  auto second = build<shop::Dice>(copy.ref());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->sides, 20u);
  EXPECT_NE(first->state, dice.state);
  EXPECT_NE(first->state, second->state);
  // Only building fills it: applying leaves the member alone.
  shop::Dice target{4, 9};
  // sides goes from 4 to 20, while state stays 9 and doesn't take the source's 7.
  ASSERT_TRUE(Mut::of(target).try_apply(Ref::of(dice)));
  EXPECT_EQ(target, (shop::Dice{20, 9}));
}

TEST(Clone, RefusedForAValueHoldingSuchARecordAtAnyDepth) {
  const CloneError refusal = FieldNotCloneable{"state", "", "shop::game::Dice"};
  shop::DiceCup cup{"empty", std::nullopt, {}};
  // The refusal depends on the value and not on the type: with no spare and an empty list there is
  // no Dice in the way, and the cup can be cloned.
  EXPECT_TRUE(Ref::of(cup).clone());
  cup.dice.push_back(shop::Dice{});
  EXPECT_EQ(Ref::of(cup).clone().error(), refusal);
  cup.dice.clear();
  cup.spare = shop::Dice{};
  EXPECT_EQ(Ref::of(cup).clone().error(), refusal);
  // Here the Dice sits inside an optional, in a record, in a list, and the error still names the
  // Dice itself and not what surrounds it.
  const std::vector<shop::DiceCup> cups{cup};
  EXPECT_EQ(Ref::of(cups).clone().error(), refusal);
  // Its dynamic copy leaves the member out and rebuilds.
  EXPECT_TRUE(build<shop::DiceCup>(Ref::of(cup).clone_value().ref()));
}

TEST(Replace, OnlyByTheSameType) {
  Clip clip;
  auto r = Mut::of(clip).set(Box::make(Clip{1, 2.0, true, true}));
  ASSERT_TRUE(r);
  EXPECT_EQ(clip, (Clip{1, 2.0, true, true}));
  auto refused = Mut::of(clip).set(Box::make(Vec2{3, 4}));
  ASSERT_FALSE(refused);
  // A refused box comes back as the error, so the caller doesn't lose the value.
  EXPECT_EQ(refused.error().take<Vec2>(), (Vec2{3, 4}));
  EXPECT_EQ(clip, (Clip{1, 2.0, true, true}));
}

TEST(Build, DefaultsFillOnlyWhereDeclared) {
  EXPECT_EQ(build<Clip>(Ref::of(DynamicStruct{})), Clip{});
  DynamicStruct wrong_size;
  // In a build, a field of the wrong type counts as missing: the u64 12 is dropped and size takes
  // its default 5. Applying the same struct would fail instead.
  wrong_size.insert("size", std::uint64_t{12});
  wrong_size.insert("reward_on_hit", true);
  EXPECT_EQ(build<Clip>(Ref::of(wrong_size)), (Clip{5, 1.0, true, false}));
  // Defaults stand in for fields but not for the whole value, so an enum can't be built into a
  // Clip.
  EXPECT_EQ(build<Clip>(Ref::of(DynamicEnum::unit("None"))), std::nullopt);

  // A list builds whole or not at all; a vector missing y takes 0.
  DynamicSequence points(Kind::List);
  DynamicStruct only_x;
  only_x.insert("x", 2.0f);
  points.push(Ref::of(only_x).clone_value());
  EXPECT_EQ(build<std::vector<Vec2>>(Ref::of(points)), (std::vector<Vec2>{{2, 0}}));
  points.push(1.0f);
  EXPECT_EQ(build<std::vector<Vec2>>(Ref::of(points)), std::nullopt);

  // Weapon has no defaults: every field is needed, optionals as "None".
  Weapon w = sample();
  Box copy = Ref::of(w).clone_value();
  EXPECT_EQ(build<Weapon>(copy.ref()), w);
  w.clip.reset();
  copy = Ref::of(w).clone_value();
  // An empty clip is written into the copy as the variant None. The field is therefore present,
  // and the build succeeds.
  EXPECT_EQ(build<Weapon>(copy.ref()), w);
  // Fields are stored in declaration order, so this removes action, for which no default is
  // declared.
  copy.mut().downcast<DynamicStruct>()->fields().pop_back();
  EXPECT_EQ(build<Weapon>(copy.ref()), std::nullopt);

  // An undeclared variant name in outside data builds nothing rather than ending the program.
  EXPECT_EQ(build<Action>(Ref::of(DynamicEnum::unit("Jump"))), std::nullopt);
  EXPECT_EQ(build<std::optional<Clip>>(Ref::of(DynamicEnum::unit("Maybe"))), std::nullopt);
  EXPECT_EQ(build<Mode>(Ref::of(DynamicEnum::unit("Toggle", 1))), Mode::Toggle);
  EXPECT_EQ(build<Mode>(Ref::of(DynamicStruct{})), std::nullopt);
}

TEST(DynamicCopy, StandsForTheTypeInDeclarationOrder) {
  Weapon w = sample();
  w.clip.reset();
  Box copy = Ref::of(w).clone_value();
  // c refers into copy, so it must not be used once copy is assigned anew below.
  Ref c = copy.ref();
  // The copy is a dynamic struct but still reports the path and the description of Weapon.
  EXPECT_EQ(c.type_path(), "shop::weapon::Weapon");
  EXPECT_EQ(c.type_info(), &type_info<Weapon>());
  ASSERT_EQ(c.field_count(), 5u);
  EXPECT_EQ(c.name_at(0), "damage");
  EXPECT_EQ(c.field("clip")->variant_name(), "None");
  EXPECT_EQ(c.field("clip")->variant_index(), 0u);
  EXPECT_EQ(c.field("mode")->variant_name(), "Toggle");
  EXPECT_EQ(c.field("mode")->variant_index(), 1u);
  EXPECT_EQ(c.field("pattern")->kind(), Kind::List);
  EXPECT_EQ(c.field("pattern")->field(std::size_t{1})->name_at(1), "y");
  // The copy owns its values.
  w.damage = 9;
  EXPECT_EQ(*c.field("damage")->downcast<double>(), 2.5);
  // A NaN stays what it is.
  w.damage = std::nan("");
  copy = Ref::of(w).clone_value();
  EXPECT_TRUE(std::isnan(*copy.ref().field("damage")->downcast<double>()));
}

TEST(Registry, RegistersFieldTypesOnceWithTheirCapabilities) {
  TypeRegistry registry;
  registry.register_type<Weapon>();
  // Registering Weapon alone also brings in the types of its fields, down to the u8 within the
  // Flags of an Action.
  for (const char* path : {"shop::weapon::Weapon", "f64", "std::optional<shop::weapon::Clip>", "shop::weapon::Clip",
                           "u32", "bool", "shop::weapon::Mode", "std::vector<shop::math::Vec2>",
                           "shop::math::Vec2", "f32", "shop::weapon::Action", "shop::math::Flags", "u8"}) {
    EXPECT_NE(registry.get(path), nullptr) << path;
  }
  std::size_t count = registry.size();
  registry.register_type<Weapon>();
  registry.register_type<Clip>();
  // Clip is already in through Weapon, so registering it again adds no entry, nor does a second
  // Weapon.
  EXPECT_EQ(registry.size(), count);

  // A null make_default means that the type declares no defaults, so it has to be checked before
  // the call.
  EXPECT_NE(registry.get<Clip>()->make_default, nullptr);
  EXPECT_EQ(registry.get<Weapon>()->make_default, nullptr);
  Box def = registry.get<Clip>()->make_default();
  EXPECT_EQ(def.take<Clip>(), Clip{});

  Weapon w = sample();
  const Registration* reg = registry.get("shop::weapon::Weapon");
  // The registration was found by a path given as text, and nothing in its C++ type ties it to
  // Weapon. The address passed in must belong to an object of the registered type.
  Mut view = reg->view_mut(&w);
  *view.field("damage")->downcast<double>() = 4.0;
  EXPECT_EQ(w.damage, 4.0);
  // The boxed result is a real Weapon again and carries the 4.0 written through the view.
  Box built = reg->build(Ref::of(w).clone_value().ref());
  EXPECT_EQ(built.take<Weapon>(), w);
}

}  // namespace
