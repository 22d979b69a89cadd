#pragma once

// Field tables: a type declares its fields once, and the run-time reflection (reflect.hpp) and
// any writer or reader built on these tables all walk that one table.
//
// A type takes part by a `describe` function that argument-dependent lookup finds from
// `schema::Of<T>` (declare it in the type's own namespace, next to the type):
//
//   struct HudSettings { bool show_fps = true; float bar_size = 1.0f; };
//   constexpr auto describe(engine::reflect::schema::Of<HudSettings>) {
//     using namespace engine::reflect::schema;
//     return record<HudSettings>("game::hud", "HudSettings",
//                                field("show_fps", &HudSettings::show_fps),
//                                field("bar_size", &HudSettings::bar_size))
//         .all_defaulted();  // a missing key keeps the value of HudSettings{}
//   }
//
// Shapes:
//   record<R>(module, name, field(...)...)   struct; JSON object, keys in declaration order.
//       field(...).json_key("inTangent") when the JSON key differs from the field name;
//       field(...).with_default() when a missing key (JSON) or a missing or unbuildable field
//       (building from a reflected value) keeps the default of R{}; in JSON optional fields are
//       also absent (nullopt) when their key is missing. A record whose every field has a
//       default offers a default value to the type registry.
//       field(...).required_in_array() when an optional field must still have its element in
//       the array form (a field that stands between required ones, or a fixed-length form).
//       Class templates get their parameters appended to the type path: CurvePoint<f64>.
//       .only_equal_to_own_type() when a value of R equals no other type's value, even one
//       with the same fields (a dynamic record of them included).
//       .with_hidden("rng", fill) when R holds a member left out of the table that must not
//       be copied through reflection (a generator's state): clone() is refused naming it, and a
//       value built from reflected data has it set by fill (.with_hidden("rng") keeps the
//       member's default).
//   tuple_record<R>(module, name, &R::a, ...) tuple struct; one field is written as that field,
//       several as an array.
//   enumeration<E>(module, name, unit("Hold", E::Hold), ...) a C++ enum written as its name
//       (unit(...).json_name("hold") when the JSON text differs).
//   tagged<U>(module, name, adjacent("type", "value") or internal("type"), alternatives...)
//       a union with data. U derives publicly from std::variant<A...>, and the alternatives
//       follow the variant's order:
//         unit_variant<A>("Name")                      A is an empty struct
//         tuple_variant<A>("Name", &A::x, ...)         unnamed fields by index
//         struct_variant<A>("Name", field("x", &A::x), ...)
//       adjacent: {"type":"Name","value":content}: one tuple field is the content itself,
//       several an array, struct fields an object, a unit variant has no content.
//       internal: {"type":"Name", fields...}: struct variants, unit variants, and tuple variants
//       whose single field is a record, whose fields then stand beside the tag.
//
//   opaque<T>(module, name)  a value reflected whole, without fields (compared with ==).
//
// A type whose JSON form is not its shape (a colour text, a flag set written as a name) adds
//   void write_json(meta::Of<T>, json::Writer&, const T&);
//   Result<void> read_json(meta::Of<T>, const json::Value&, T&, const json::ReadOptions&);
// beside its `describe` (or without one when it has no reflected shape); see the configuration
// library's json_io.hpp.
//
// bool, the integer types, float, double, std::string, std::optional, std::vector, std::array
// and std::pair / std::tuple need no declaration.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace engine::reflect::schema {

template <class T>
struct Of {
  using type = T;
};

template <class T>
concept Described = requires { describe(Of<T>{}); };

template <class T>
  requires Described<T>
constexpr auto info() {
  return describe(Of<T>{});
}

template <class R, class M>
struct Field {
  using record_type = R;
  using member_type = M;

  // Empty for the unnamed fields of tuple records and tuple variants.
  std::string_view name;
  M R::*member;
  std::string_view key;
  bool defaulted = false;
  bool in_array_required = false;

  constexpr Field json_key(std::string_view k) const {
    Field f = *this;
    f.key = k;
    return f;
  }
  constexpr Field with_default() const {
    Field f = *this;
    f.defaulted = true;
    return f;
  }
  constexpr Field required_in_array() const {
    Field f = *this;
    f.in_array_required = true;
    return f;
  }
  constexpr const M& get(const R& r) const { return r.*member; }
  constexpr M& get(R& r) const { return r.*member; }
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
  return Field<R, M>{name, member, name, false, false};
}

enum class RecordKind { Struct, Tuple };

template <class R, class... Fs>
struct Record {
  using type = R;
  static constexpr std::size_t size = sizeof...(Fs);

  std::string_view module;
  std::string_view name;
  RecordKind kind;
  std::tuple<Fs...> fields;
  // Equal only to a value of this very type, never to another record with the same fields.
  bool compared_by_type = false;
  // A member that reflection does not reach (a generator's state): a clone through reflection
  // is refused naming it, and a value built from reflected data gets it from `fill_hidden` where
  // the record has one (`fills_hidden`), or keeps its default.
  std::string_view hidden_field;
  void (*fill_hidden)(R&) = nullptr;
  bool fills_hidden = false;

  constexpr Record all_defaulted() const {
    Record r = *this;
    std::apply([](auto&... f) { ((f.defaulted = true), ...); }, r.fields);
    return r;
  }
  constexpr Record only_equal_to_own_type() const {
    Record r = *this;
    r.compared_by_type = true;
    return r;
  }
  constexpr Record with_hidden(std::string_view field_name) const {
    Record r = *this;
    r.hidden_field = field_name;
    return r;
  }
  constexpr Record with_hidden(std::string_view field_name, void (*fill)(R&)) const {
    Record r = with_hidden(field_name);
    r.fill_hidden = fill;
    r.fills_hidden = true;
    return r;
  }
};

template <class R, class... Ms>
constexpr auto record(std::string_view module, std::string_view name, Field<R, Ms>... fields) {
  return Record<R, Field<R, Ms>...>{module, name, RecordKind::Struct, {fields...}, false, {}, nullptr};
}

template <class R, class... Ms>
constexpr auto tuple_record(std::string_view module, std::string_view name, Ms R::*... members) {
  return Record<R, Field<R, Ms>...>{module, name, RecordKind::Tuple,
                                    {Field<R, Ms>{{}, members, {}, false, false}...}, false, {}, nullptr};
}

template <class E>
struct Unit {
  std::string_view name;
  E value;
  std::string_view key;

  constexpr Unit json_name(std::string_view k) const {
    Unit u = *this;
    u.key = k;
    return u;
  }
};

template <class E>
constexpr Unit<E> unit(std::string_view name, E value) {
  return Unit<E>{name, value, name};
}

template <class E, std::size_t N>
struct Enumeration {
  using type = E;
  std::string_view module;
  std::string_view name;
  std::array<Unit<E>, N> variants;
};

template <class E, class... Us>
constexpr auto enumeration(std::string_view module, std::string_view name, Us... variants) {
  return Enumeration<E, sizeof...(Us)>{module, name, {variants...}};
}

enum class VariantKind { Unit, Tuple, Struct };

template <class A, class... Fs>
struct Alternative {
  using type = A;
  static constexpr std::size_t size = sizeof...(Fs);

  std::string_view name;
  std::string_view key;
  VariantKind kind;
  std::tuple<Fs...> fields;

  constexpr Alternative json_name(std::string_view k) const {
    Alternative a = *this;
    a.key = k;
    return a;
  }
};

template <class A>
constexpr auto unit_variant(std::string_view name) {
  return Alternative<A>{name, name, VariantKind::Unit, {}};
}

template <class A, class... Ms>
constexpr auto tuple_variant(std::string_view name, Ms A::*... members) {
  return Alternative<A, Field<A, Ms>...>{name, name, VariantKind::Tuple,
                                         {Field<A, Ms>{{}, members, {}, false, false}...}};
}

template <class A, class... Ms>
constexpr auto struct_variant(std::string_view name, Field<A, Ms>... fields) {
  return Alternative<A, Field<A, Ms>...>{name, name, VariantKind::Struct, {fields...}};
}

struct Tagging {
  enum class Mode { Adjacent, Internal };
  Mode mode;
  std::string_view tag;
  std::string_view content;
};

constexpr Tagging adjacent(std::string_view tag, std::string_view content) {
  return Tagging{Tagging::Mode::Adjacent, tag, content};
}

constexpr Tagging internal(std::string_view tag) {
  return Tagging{Tagging::Mode::Internal, tag, {}};
}

// The std::variant a tagged union derives from.
template <class... Ts>
constexpr std::variant<Ts...>& as_variant(std::variant<Ts...>& v) {
  return v;
}
template <class... Ts>
constexpr const std::variant<Ts...>& as_variant(const std::variant<Ts...>& v) {
  return v;
}

template <class U, class... As>
struct Tagged {
  using type = U;
  static constexpr std::size_t size = sizeof...(As);

  std::string_view module;
  std::string_view name;
  Tagging tagging;
  std::tuple<As...> alternatives;
};

template <class U, class... As>
constexpr auto tagged(std::string_view module, std::string_view name, Tagging tagging,
                      As... alternatives) {
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(as_variant(std::declval<U&>()))>,
                               std::variant<typename As::type...>>,
                "the alternatives must list the variant's types in its order");
  return Tagged<U, As...>{module, name, tagging, {alternatives...}};
}

template <class T>
struct Opaque {
  using type = T;
  std::string_view module;
  std::string_view name;
};

template <class T>
constexpr auto opaque(std::string_view module, std::string_view name) {
  return Opaque<T>{module, name};
}

template <class T>
inline constexpr bool is_opaque_v = false;
template <class T>
inline constexpr bool is_opaque_v<Opaque<T>> = true;

template <class T>
inline constexpr bool is_record_v = false;
template <class R, class... Fs>
inline constexpr bool is_record_v<Record<R, Fs...>> = true;

template <class T>
inline constexpr bool is_enumeration_v = false;
template <class E, std::size_t N>
inline constexpr bool is_enumeration_v<Enumeration<E, N>> = true;

template <class T>
inline constexpr bool is_tagged_v = false;
template <class U, class... As>
inline constexpr bool is_tagged_v<Tagged<U, As...>> = true;

// Calls f(std::integral_constant<size_t, I>, element) for each element of a tuple, in order.
template <class Tuple, class F>
constexpr void for_each_indexed(Tuple&& t, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}, std::get<I>(t)), ...);
  }(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<Tuple>>>{});
}

}  // namespace engine::reflect::schema
