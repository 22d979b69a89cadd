/*
 * These tests check runtime reflection of the curve, random generator and axes types: their type
 * metadata, field access, registration, applying dynamic values, building, cloning, comparing and
 * hashing. Three helpers box values and assemble dynamic enums, which the tests feed through
 * Mut::try_apply or build and compare with concrete values. Expected errors are compared in full,
 * and after a refused apply the target is often compared too, because how much of it changed is
 * part of the contract. Type matching is exact throughout, so whether a literal is float or double
 * decides the outcome of many cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qv_config/axes.hpp"
#include "qv_config/curve.hpp"
#include "qv_config/rand.hpp"
#include "qv_config/reflect.hpp"

namespace {

using namespace engine::reflect;
using qv_config::axes::Axes;
using namespace qv_config::curve;
using namespace qv_config::rand;

using Curve = CurveConfig<double>;
using Point = CurvePoint<double>;
using Spline = SplinePoint<double>;

// The variant kind follows from the fields: none gives Unit, one or more gives Tuple. Name and
// index are taken as given and not looked up, so a caller must pair them itself or, as with
// "Smooth" at 3, mismatch them on purpose.
DynamicEnum variant(const char* name, std::size_t index, std::vector<Box> fields) {
  DynamicEnum e(name, index, fields.empty() ? VariantKind::Unit : VariantKind::Tuple);
  for (auto& f : fields) e.push(std::move(f));
  return e;
}

// The fold pushes left to right, so argument order becomes field order. The boxed type is the
// deduced argument type: boxes(1.0) holds a double and boxes(1.0f) a float.
template <class... Ts>
std::vector<Box> boxes(Ts... values) {
  std::vector<Box> out;
  (out.push_back(Box::make(std::move(values))), ...);
  return out;
}

// For a value that is already a Box, such as the result of clone_value(); boxes() would call
// Box::make on it again.
std::vector<Box> one(Box value) {
  std::vector<Box> out;
  out.push_back(std::move(value));
  return out;
}

// Type paths use f32, f64 and u8 for the scalars but std::vector for lists, and generic arguments
// appear in the full and short paths while ident leaves them out.
TEST(ConfigReflection, TypeNamesAndShapes) {
  struct Case {
    const TypeInfo& info;
    Kind kind;
    const char* path;
    const char* short_path;
    const char* ident;
  };
  const Case cases[] = {
      {type_info<Curve>(), Kind::Enum, "qv_config::curve::CurveConfig<f64>", "CurveConfig<f64>", "CurveConfig"},
      {type_info<Point>(), Kind::Struct, "qv_config::curve::CurvePoint<f64>", "CurvePoint<f64>", "CurvePoint"},
      {type_info<Spline>(), Kind::Struct, "qv_config::curve::SplinePoint<f64>", "SplinePoint<f64>", "SplinePoint"},
      {type_info<F32Generator>(), Kind::Enum, "qv_config::rand::F32Generator", "F32Generator", "F32Generator"},
      {type_info<F64Generator>(), Kind::Enum, "qv_config::rand::F64Generator", "F64Generator", "F64Generator"},
      {type_info<Axes>(), Kind::TupleStruct, "qv_config::axes::Axes", "Axes", "Axes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.info.kind, c.kind) << c.path;
    EXPECT_EQ(c.info.type_path, c.path);
    EXPECT_EQ(c.info.short_path, c.short_path);
    EXPECT_EQ(c.info.ident, c.ident);
    EXPECT_EQ(c.info.crate_name, "qv_config");
  }
  const auto& curve = type_info<Curve>();
  EXPECT_EQ(curve.module_path, "qv_config::curve");
  ASSERT_EQ(curve.generics.size(), 1u);
  EXPECT_EQ(curve.generics[0].name, "T");
  EXPECT_EQ(curve.generics[0].type().type_path, "f64");
  // Positions matter here: Cubic is expected at 2, the index the apply tests pass to variant() for
  // it.
  ASSERT_EQ(curve.variants.size(), 3u);
  EXPECT_EQ(curve.variants[2].name, "Cubic");
  EXPECT_EQ(curve.variants[2].kind, VariantKind::Tuple);
  EXPECT_EQ(curve.variants[2].fields[0].type().type_path, "std::vector<qv_config::curve::SplinePoint<f64>>");
  const auto& g = type_info<F32Generator>();
  EXPECT_EQ(g.variants[0].fields[1].type().type_path, "f32");
  // The weight in a pair stays f64 even in the f32 generator, so a pair is (f32, f64) and not
  // (f32, f32).
  EXPECT_EQ(g.variants[1].fields[0].type().item().type_path, "(f32, f64)");
  EXPECT_EQ(type_info<Axes>().fields[0].type().type_path, "u8");

  Spline spline;
  EXPECT_EQ(Ref::of(spline).name_at(3), "out_tangent");
  // The first field is a float although the spline is instantiated with double. With four fields
  // the valid indices are 0 to 3, so asking for 4 gives an empty result instead of failing hard.
  EXPECT_TRUE(Ref::of(spline).field(std::size_t{0})->is<float>());
  EXPECT_FALSE(Ref::of(spline).field(std::size_t{4}));
  F32Generator uniform = F32Generator::uniform(1, 2);
  EXPECT_EQ(Ref::of(uniform).variant_path(), "qv_config::rand::F32Generator::UniformRandom");
  EXPECT_EQ(*Ref::of(uniform).field(std::size_t{1})->downcast<float>(), 2.0f);
}

// Registration is recursive: the enum brings in its list types, these bring in their point types,
// and those their scalars.
TEST(ConfigReflection, RegisteringACurveRegistersWhatItHolds) {
  TypeRegistry registry;
  registry.register_type<Curve>();
  for (const char* path : {"qv_config::curve::CurveConfig<f64>", "std::vector<qv_config::curve::CurvePoint<f64>>",
                           "std::vector<qv_config::curve::SplinePoint<f64>>", "qv_config::curve::CurvePoint<f64>",
                           "qv_config::curve::SplinePoint<f64>", "f32", "f64"}) {
    const Registration* r = registry.get(path);
    ASSERT_NE(r, nullptr) << path;
  }
  // Exactly the seven paths above. The three variants add just two list types, so a type reached
  // more than once is counted once.
  EXPECT_EQ(registry.size(), 7u);
  // A type can be registered without a way to make a default, so callers must check this pointer
  // for null before using it.
  EXPECT_EQ(registry.get<Curve>()->make_default, nullptr);
  EXPECT_EQ(registry.get<Point>()->make_default, nullptr);

  // Runs on the registry that already holds the curve types, so registering has to cope with
  // entries that exist.
  qv_config::register_types(registry);
  for (const char* path : {"qv_config::rand::F32Generator", "qv_config::rand::F64Generator", "qv_config::axes::Axes",
                           "std::vector<(f32, f64)>", "(f64, f64)", "u8"}) {
    EXPECT_NE(registry.get(path), nullptr) << path;
  }
}

// Applying tolerates missing and unknown fields, while building needs a value for every field of
// the struct.
TEST(ConfigReflection, PointApplyAndBuild) {
  Point p{1.0f, 2.0};
  DynamicStruct only_value;
  only_value.insert("value", 5.0);
  // CurvePoint has no "weight"; the name is skipped without an error, and the absent "time" keeps
  // its 1.0f.
  only_value.insert("weight", 1.0);
  ASSERT_TRUE(Mut::of(p).try_apply(Ref::of(only_value)));
  EXPECT_EQ(p, (Point{1.0f, 5.0}));

  // Insertion order matters: "value" goes in first and is applied before "time" fails, a double
  // being offered to a float field.
  DynamicStruct wrong_time;
  wrong_time.insert("value", 7.0);
  wrong_time.insert("time", 3.0);
  auto r = Mut::of(p).try_apply(Ref::of(wrong_time));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MismatchedTypes{"f64", "f32"}));
  // A failed apply is not rolled back: value went from 5.0 to 7.0 before the error, and time kept
  // 1.0f.
  EXPECT_EQ(p, (Point{1.0f, 7.0}));

  std::vector<Point> list;
  r = Mut::of(p).try_apply(Ref::of(list));
  ASSERT_FALSE(r);
  // The kind is checked before any contents, so even an empty list is refused. The error gives the
  // offered kind first and the expected one second.
  EXPECT_EQ(r.error(), ApplyError(MismatchedKinds{Kind::List, Kind::Struct}));

  DynamicStruct no_out;
  no_out.insert("time", 0.0f);
  no_out.insert("value", 1.0);
  no_out.insert("in_tangent", 1.0);
  // Three of the four fields are present, so build returns nullopt; adding out_tangent to the same
  // dynamic struct makes it succeed.
  EXPECT_EQ(build<Spline>(Ref::of(no_out)), std::nullopt);
  no_out.insert("out_tangent", 2.0);
  EXPECT_EQ(build<Spline>(Ref::of(no_out)), (Spline{0.0f, 1.0, 1.0, 2.0}));
}

// Each case applies a dynamic enum to a copy of the start curve, then compares the result with the
// end curve whether or not an error was expected.
TEST(ConfigReflection, CurveApply) {
  std::vector<Spline> splines = {{0.0f, 1.0, 0.5, -0.5}};
  struct Case {
    const char* name;
    Curve start;
    DynamicEnum value;
    std::optional<ApplyError> error;
    Curve end;
  };
  std::vector<Case> cases;
  // A change of variant builds the new content from the dynamic list and replaces the old points
  // altogether.
  cases.push_back({"to cubic", Linear<double>{{{0.0f, 1.0}}},
                   variant("Cubic", 2, one(Ref::of(splines).clone_value())), std::nullopt,
                   Cubic<double>{splines}});
  // Switching variants needs every field of the new one. The field is named by position, ".0", and
  // the curve keeps its Step points.
  cases.push_back({"missing list", Step<double>{{{0.0f, 1.0}}}, variant("Linear", 1, {}),
                   MissingEnumField{"Linear", ".0"}, Step<double>{{{0.0f, 1.0}}}});
  cases.push_back({"wrong list", Step<double>{}, variant("Cubic", 2, boxes(std::vector<Point>{{1.0f, 1.0}})),
                   MismatchedTypes{"std::vector<qv_config::curve::CurvePoint<f64>>",
                                   "std::vector<qv_config::curve::SplinePoint<f64>>"},
                   Step<double>{}});
  cases.push_back({"unknown", Step<double>{}, variant("Smooth", 3, {}),
                   UnknownVariant{"qv_config::curve::CurveConfig<f64>", "Smooth"}, Step<double>{}});
  // With the variant unchanged the list is applied element by element: {5, 5} overwrites the first
  // point, and {1, 2} stays because the shorter list has nothing for it.
  cases.push_back({"same variant applies the list", Linear<double>{{{0.0f, 1.0}, {1.0f, 2.0}}},
                   variant("Linear", 1, boxes(std::vector<Point>{{5.0f, 5.0}})), std::nullopt,
                   Linear<double>{{{5.0f, 5.0}, {1.0f, 2.0}}}});
  for (auto& c : cases) {
    Curve curve = c.start;
    auto r = Mut::of(curve).try_apply(Ref::of(c.value));
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name << ": " << to_string(r.error());
    } else {
      EXPECT_TRUE(r) << c.name;
    }
    EXPECT_EQ(curve, c.end) << c.name;
  }
}

TEST(ConfigReflection, GeneratorApplyAndBuild) {
  F64Generator g = WeightedRandom<double>{{{1.0, 1.0}}};
  // One value for a variant of two fields: ".0" is filled and ".1" is reported missing. The
  // generator stays WeightedRandom, since the switch needs both.
  auto one_field = variant("UniformRandom", 0, boxes(1.0));
  auto r = Mut::of(g).try_apply(Ref::of(one_field));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApplyError(MissingEnumField{"UniformRandom", ".1"}));
  EXPECT_EQ(g, (F64Generator{WeightedRandom<double>{{{1.0, 1.0}}}}));

  auto two_fields = variant("UniformRandom", 0, boxes(1.0, 2.0));
  ASSERT_TRUE(Mut::of(g).try_apply(Ref::of(two_fields)));
  EXPECT_EQ(g, F64Generator::uniform(1.0, 2.0));

  // No widening between widths.
  auto narrow = variant("UniformRandom", 0, boxes(1.0f, 2.0f));
  EXPECT_EQ(build<F64Generator>(Ref::of(narrow)), std::nullopt);
  EXPECT_EQ(build<F32Generator>(Ref::of(narrow)), F32Generator::uniform(1.0f, 2.0f));

  F32Generator w = WeightedRandom<float>{{{0.5f, 2.0}}};
  Box copy = Ref::of(w).clone_value();
  EXPECT_EQ(Ref::of(w).partial_eq(copy.ref()), true);
  EXPECT_EQ(build<F32Generator>(copy.ref()), w);
  // A float has no hash, so a list holding one has none either; an empty list meets no such
  // element and can be hashed.
  EXPECT_FALSE(Ref::of(w).hash());
  EXPECT_TRUE(Ref::of(F32Generator{WeightedRandom<float>{}}).hash());
  F32Generator nan = F32Generator::uniform(std::nanf(""), 1.0f);
  // The comparison does give an answer, false, even for an object against itself, because NaN
  // never equals NaN. There is no shortcut by address.
  EXPECT_EQ(Ref::of(nan).partial_eq(Ref::of(nan)), false);
}

TEST(ConfigReflection, CurveHashAndRoundTrip) {
  EXPECT_TRUE(Ref::of(Curve{Step<double>{}}).hash());
  EXPECT_FALSE(Ref::of(Curve{Step<double>{{{0.0f, 1.0}}}}).hash());
  const Curve curves[] = {Step<double>{{{0.0f, 10.0}, {10.0f, 5.0}}}, Linear<double>{},
                          Cubic<double>{{{0.0f, 1.0, 2.0, 3.0}}}};
  for (const auto& c : curves) {
    Box copy = Ref::of(c).clone_value();
    EXPECT_TRUE(copy.ref().is_dynamic());
    EXPECT_EQ(copy.ref().type_path(), "qv_config::curve::CurveConfig<f64>");
    EXPECT_EQ(build<Curve>(copy.ref()), c);
    auto cloned = Ref::of(c).clone();
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->take<Curve>(), c);
  }
  std::optional<Curve> fall_off;
  // An optional is reflected as an enum with Some at index 1, so applying this to an empty
  // optional builds the curve inside it.
  auto some = variant("Some", 1, {});
  some.push(Ref::of(curves[0]).clone_value());
  ASSERT_TRUE(Mut::of(fall_off).try_apply(Ref::of(some)));
  EXPECT_EQ(fall_off, curves[0]);
}

TEST(ConfigReflection, AxesIsATupleStructOfOneByte) {
  Axes axes = Axes::XZ;
  Ref r = Ref::of(axes);
  EXPECT_EQ(r.field_count(), 1u);
  // XZ is 5, binary 101: two bits set in the single byte.
  EXPECT_EQ(*r.field(std::size_t{0})->downcast<std::uint8_t>(), 5);
  EXPECT_FALSE(r.field(std::size_t{1}));
  // Tuple struct fields are reached by index alone; even the text "0" finds nothing.
  for (const char* name : {"bits", "0", ""}) EXPECT_FALSE(r.field(std::string_view(name)));

  auto cloned = r.clone();
  ASSERT_TRUE(cloned);
  Axes other = Axes::X;
  ASSERT_TRUE(Mut::of(other).try_apply(cloned->ref()));
  EXPECT_EQ(other, Axes::XZ);
  ASSERT_TRUE(Mut::of(other).try_apply(r.clone_value().ref()));

  DynamicStruct not_tuple;
  auto result = Mut::of(other).try_apply(Ref::of(not_tuple));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ApplyError(MismatchedKinds{Kind::Struct, Kind::TupleStruct}));
  DynamicSequence wide(Kind::TupleStruct);
  // The value 1 would fit in a byte, but types are compared and not values, so an i32 is refused.
  wide.push(std::int32_t{1});
  result = Mut::of(other).try_apply(Ref::of(wide));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ApplyError(MismatchedTypes{"i32", "u8"}));
  // An empty sequence of the right kind succeeds and changes nothing, as missing fields do for a
  // struct.
  DynamicSequence empty(Kind::TupleStruct);
  ASSERT_TRUE(Mut::of(other).try_apply(Ref::of(empty)));
  EXPECT_EQ(other, Axes::XZ);
  EXPECT_EQ(r.partial_eq(r.clone_value().ref()), true);
  EXPECT_FALSE(r.hash());
}

}  // namespace
