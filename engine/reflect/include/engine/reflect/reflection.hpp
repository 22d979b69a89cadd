/*
 * Turns a C++ type into something the rest of the program can read, change, build, clone and print
 * without knowing it at compile time. For a supported T, the compiler picks one Reflection<T>
 * specialization by T's shape or by its field table; its static functions hide the defaults
 * inherited from detail::Base. make_ops wraps those functions in a table of plain function
 * pointers, and Ref, Mut and Box carry a pointer to that table beside an untyped data pointer.
 * Nested values recurse through the same path: build, try_apply and the registry go from a
 * container or record to the Reflection of what it holds. Type information and tables are
 * function-local statics, built on first use and then fixed, and the address of a TypeInfo serves
 * as the type's identity.
 */
#pragma once

// How concrete types take part in reflection: Reflection<T> for the primitives, the standard
// containers and every type described by a field table (schema.hpp), the operations table built
// from it, and the type registry.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/reflect/primitive.hpp"
#include "engine/reflect/reflect.hpp"
#include "engine/reflect/schema.hpp"

namespace engine::reflect {

// The second parameter exists only so that specializations can select types with enable_if. The
// primary template has no body, so using reflection on a type that no specialization matches fails
// to compile.
template <class T, class = void>
struct Reflection;

template <class T>
const TypeInfo& type_info() {
  return Reflection<T>::info();
}

// Hands out the function's address without calling it. A type's information can therefore name the
// types of its fields without building theirs first, which a type that holds a list of itself
// depends on.
template <class T>
TypeInfoFn type_info_fn() {
  return &type_info<T>;
}

class TypeRegistry;

// Builds a T from any reflected value; nothing when it does not build.
template <class T>
std::optional<T> build(const Ref& value) {
  return Reflection<T>::build(value);
}

// The type-erased entry points for one registered type. The two views cast the data pointer
// without a check, so the pointer must lead to a live value of exactly the type that info
// describes, and the view is valid only as long as that value is.
struct Registration {
  const TypeInfo* info;
  // A view of a value of this type held elsewhere.
  Ref (*view)(const void* data);
  Mut (*view_mut)(void* data);
  // Builds a value of this type; an empty box when it does not build.
  Box (*build)(const Ref& value);
  // The type's default value; null for types without one.
  Box (*make_default)();
};

class TypeRegistry {
 public:
  // Registers T and, through its fields, every type it holds; types already known are skipped.
  template <class T>
  void register_type();

  const Registration* get(const TypeInfo& info) const;
  const Registration* get(std::string_view type_path) const;
  template <class T>
  const Registration* get() const {
    return get(type_info<T>());
  }
  std::size_t size() const { return by_info_.size(); }

 private:
  // register_type goes on to the types T holds only when this returns true. It must return false
  // for a type already present, or a type that reaches itself through a list would be registered
  // without end.
  bool insert(Registration registration);

  // Keyed by address, which works because type_info<T>() returns the same static object on each
  // call. Copying a TypeInfo and looking up the copy would not find the entry.
  std::unordered_map<const TypeInfo*, Registration> by_info_;
  std::unordered_map<std::string, const TypeInfo*> by_path_;
};

namespace detail {

[[noreturn]] void broken_invariant(const std::string& message);

// The shared defaults; each Reflection<T> derives from it and replaces what differs.
template <class T>
struct Base {
  // These functions are static and hidden by name rather than virtual, so a replacement in
  // Reflection<T> takes effect only where the call is written as Reflection<T>::name, as in clone
  // below and in make_ops. A call by bare name inside Base would get the default.
  static constexpr bool has_default = false;
  static std::size_t field_count(const T&) { return 0; }
  static bool field(const T&, std::size_t, Ref&) { return false; }
  static bool field_mut(T&, std::size_t, Mut&) { return false; }
  static std::optional<std::string_view> name_at(const T&, std::size_t) { return std::nullopt; }
  static std::string_view variant_name(const T&) { return {}; }
  static std::size_t variant_index(const T&) { return 0; }
  static VariantKind variant_kind(const T&) { return VariantKind::Unit; }
  static bool push(T&, const Ref&) { return false; }
  // An empty result means that the value has no hash, which is different from a hash of 0.
  static std::optional<std::uint64_t> hash(const T&) { return std::nullopt; }
  static void register_dependencies(TypeRegistry&) {}
  // Why a clone of this value is refused, if it is: a record with a hidden member inside it, at
  // any depth, refuses the whole clone with that member's error.
  static std::optional<CloneError> clone_refusal(const T&) { return std::nullopt; }
  // Asks for a refusal before anything is copied, then copies with T's own copy constructor. The
  // result holds a concrete T, unlike dynamic_copy, which for composite values goes through their
  // reflected view.
  static std::expected<Box, CloneError> clone(const T& self) {
    if (auto refusal = Reflection<T>::clone_refusal(self)) return std::unexpected(std::move(*refusal));
    return Box::make<T>(self);
  }
};

// The first refusal among the items of a container, in order.
template <class Items>
std::optional<CloneError> first_item_refusal(const Items& items) {
  // What is refused depends on the items present: an empty container refuses nothing, even when
  // its item type would refuse as soon as there was one.
  for (const auto& item : items) {
    if (auto refusal = Reflection<std::remove_cvref_t<decltype(item)>>::clone_refusal(item)) return refusal;
  }
  return std::nullopt;
}

// Values that apply, build and compare only with their own exact type.
template <class T>
struct Exact : Base<T> {
  // No numeric conversion takes place: applying a u8 onto a u32 leaves self unchanged and reports
  // MismatchedTypes with "u8" as the source and "u32" as the target.
  static ApplyResult try_apply(T& self, const Ref& value) {
    if (const T* v = value.downcast<T>()) {
      self = *v;
      return {};
    }
    return std::unexpected(MismatchedTypes{std::string(value.type_path()), type_info<T>().type_path});
  }
  static std::optional<T> build(const Ref& value) {
    if (const T* v = value.downcast<T>()) return *v;
    return std::nullopt;
  }
  // A value of another type gives false, not an empty result. For floats the language's ==
  // decides, so a NaN is unequal even to itself.
  static std::optional<bool> partial_eq(const T& self, const Ref& value) {
    const T* v = value.downcast<T>();
    return v && self == *v;
  }
  // A leaf has no fields to take apart, so its dynamic copy is simply a boxed T.
  static Box dynamic_copy(const T& self) { return Box::make(self); }
};

// Values with fields or items: printed and copied through their reflected view.
template <class T>
struct Composite : Base<T> {
  // Both functions go through Ref::of, so the shared algorithms see the value by way of the field
  // functions that the derived Reflection<T> supplies.
  static void debug(const T& self, std::string& out) { algo::debug(Ref::of(self), out); }
  static Box dynamic_copy(const T& self) { return algo::dynamic_copy(Ref::of(self)); }
};

// Enum-kinded values: compared and hashed by variant and fields.
template <class T>
struct EnumLike : Composite<T> {
  static std::optional<bool> partial_eq(const T& self, const Ref& value) {
    return algo::eq_enum(Ref::of(self), value);
  }
  static std::optional<std::uint64_t> hash(const T& self) { return algo::hash_enum(Ref::of(self)); }
};

// Lists, arrays and tuples: compared item by item against values of kind K.
template <class T, Kind K>
struct Sequence : Composite<T> {
  // K is the kind that this container expects of the other side, passed on so that one algorithm
  // can serve lists, arrays and tuples.
  static std::optional<bool> partial_eq(const T& self, const Ref& value) {
    return algo::eq_sequence(Ref::of(self), value, K);
  }
  static std::optional<std::uint64_t> hash(const T& self) { return algo::hash_sequence(Ref::of(self)); }
};

// Standard containers with random access: item i is field i.
template <class T, Kind K>
struct Indexed : Sequence<T, K> {
  static std::size_t field_count(const T& self) { return self.size(); }
  static bool field(const T& self, std::size_t index, Ref& out) {
    // The check has to come first because operator[] does none. When it fails, out is left
    // untouched, so callers must look at the result before using out.
    if (index >= self.size()) return false;
    out = Ref::of(self[index]);
    return true;
  }
  static bool field_mut(T& self, std::size_t index, Mut& out) {
    if (index >= self.size()) return false;
    // The view points straight at the element. Anything that reallocates or shrinks a vector, such
    // as a push, leaves views taken earlier dangling.
    out = Mut::of(self[index]);
    return true;
  }
};

// Shortest text that reads back as the same number, always recognisable as a float.
template <class T>
std::string float_text(T value) {
  // The shortest form of a float or double takes about two dozen characters at most, so 64 leaves
  // room to spare and the call cannot run out of buffer.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, res.ptr);
  // Whole numbers come out of to_chars without a point, so 1 becomes "1.0", while "0.5" and
  // "1e+20" stay as they are. The letter n in the search set catches "nan" and "inf", which must
  // not get a ".0".
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

TypeInfo named_info(Kind kind, std::string_view module, std::string_view ident,
                    const std::vector<GenericParam>& generics);

// The type parameters of a class template instance, for its type path.
template <class T>
struct TemplateArgs {
  // Used for types that are not template instances, and for instances with a non-type parameter,
  // which the specialization below cannot match.
  static std::vector<GenericParam> get() { return {}; }
};
template <template <class...> class Tm, class... Args>
struct TemplateArgs<Tm<Args...>> {
  static std::vector<GenericParam> get() {
    std::vector<GenericParam> params;
    // A single argument is called "T" and leaves i alone; two arguments become "T0" and "T1". The
    // comma fold runs from left to right, so numbers and entries follow the order of the
    // arguments.
    std::size_t i = 0;
    (params.push_back(GenericParam{sizeof...(Args) == 1 ? std::string("T") : "T" + std::to_string(i++),
                                   type_info_fn<Args>()}),
     ...);
    return params;
  }
};

// Runs f(std::integral_constant<size_t, I>) for the I equal to a run-time index.
template <std::size_t N, class F>
decltype(auto) with_index(std::size_t index, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    using Result = decltype(f(std::integral_constant<std::size_t, 0>{}));
    // A void call cannot be stored, so the comma expression turns it into true to keep the fold
    // going on bool.
    if constexpr (std::is_void_v<Result>) {
      (void)((index == I ? (f(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    } else {
      // The result type must be default-constructible, and what f returns for each index must be
      // assignable to the type it returns for 0. An index of N or more matches nothing and yields
      // this empty value: false, 0, an empty text or no name.
      Result result{};
      (void)((index == I ? (result = f(std::integral_constant<std::size_t, I>{}), true) : false) ||
             ...);
      return result;
    }
  }(std::make_index_sequence<N>{});
}

// Points out at the member of owner that the table lists at this index. The view refers to owner's
// memory and copies nothing, so owner must outlive it.
template <class Fields, class Owner>
bool field_of(const Fields& fields, const Owner& owner, std::size_t index, Ref& out) {
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  // An empty table has to be handled at compile time: with_index would otherwise instantiate
  // std::get<0> on an empty tuple, which does not compile.
  if constexpr (n == 0) {
    return false;
  } else {
    if (index >= n) return false;
    with_index<n>(index, [&](auto i) { out = Ref::of(std::get<i>(fields).get(owner)); });
    return true;
  }
}

template <class Fields, class Owner>
bool field_mut_of(const Fields& fields, Owner& owner, std::size_t index, Mut& out) {
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  if constexpr (n == 0) {
    return false;
  } else {
    // Out-of-range indexes are turned away here because with_index would quietly skip them, and
    // the function would then return true with out never set.
    if (index >= n) return false;
    with_index<n>(index, [&](auto i) { out = Mut::of(std::get<i>(fields).get(owner)); });
    return true;
  }
}

template <class Fields>
std::optional<std::string_view> name_of(const Fields& fields, std::size_t index) {
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  if constexpr (n == 0) {
    return std::nullopt;
  } else {
    if (index >= n) return std::nullopt;
    return std::optional<std::string_view>(
        with_index<n>(index, [&](auto i) { return std::get<i>(fields).name; }));
  }
}

template <class Fields>
std::vector<NamedField> named_fields(const Fields& fields) {
  std::vector<NamedField> out;
  // The order of the table becomes the order of the fields in TypeInfo, and it is the same order
  // that field_of and name_of index by, so an index found in one is good in the others.
  schema::for_each_indexed(fields, [&](auto, const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
    out.push_back(NamedField{std::string(f.name), type_info_fn<M>()});
  });
  return out;
}

template <class Fields>
void register_fields(TypeRegistry& registry, const Fields& fields);

// Builds the fields of `out` from a value's fields, by name (named) or by index (unnamed).
// A field that is missing or does not build keeps its current value when it has a default,
// and fails the whole build otherwise.
template <class Owner, class Fields>
bool build_fields(const Ref& value, Owner& out, const Fields& fields, bool by_name) {
  bool ok = true;
  schema::for_each_indexed(fields, [&](auto i, const auto& f) {
    // The walk over the table cannot be broken off, so after the first failure the remaining
    // fields are passed over.
    if (!ok) return;
    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
    // The explicit std::size_t picks the overload of field that takes an index.
    std::optional<Ref> source = by_name ? value.field(f.name) : value.field(std::size_t{i});
    std::optional<M> built = source ? reflect::build<M>(*source) : std::nullopt;
    if (built) {
      // Fields are written one at a time, so a failed build leaves out partly filled; the caller
      // has to throw it away. For a glm::vec2, a record with x = 3.0f and a u32 under y still
      // succeeds and gives (3, 0), since y is defaulted and keeps its value.
      f.get(out) = std::move(*built);
    } else if (!f.defaulted) {
      ok = false;
    }
  });
  return ok;
}

// A field of a variant being switched to: MissingEnumField or MismatchedTypes on failure.
template <class Owner, class Fields>
ApplyResult build_variant_fields(const Ref& value, Owner& out, const Fields& fields,
                                 std::string_view variant, bool by_name) {
  // Stricter than build_fields: a field's defaulted mark is not consulted, so each field of the
  // variant has to be present and has to build. The first failure is the one reported.
  ApplyResult result;
  schema::for_each_indexed(fields, [&](auto i, const auto& f) {
    if (!result) return;
    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
    // The name used in the error: the field's own for a struct variant, its position such as ".0"
    // for a tuple variant.
    std::string name = by_name ? std::string(f.name) : "." + std::to_string(i);
    std::optional<Ref> source = by_name ? value.field(f.name) : value.field(std::size_t{i});
    if (!source) {
      result = std::unexpected(MissingEnumField{std::string(variant), name});
      return;
    }
    std::optional<M> built = reflect::build<M>(*source);
    if (!built) {
      result = std::unexpected(
          MismatchedTypes{std::string(source->type_path()), type_info<M>().type_path});
      return;
    }
    // Earlier fields are already written when a later one fails, so out should be a scratch
    // payload and not the live value.
    f.get(out) = std::move(*built);
  });
  return result;
}

}  // namespace detail

// Primitives: opaque values that apply, build and compare only with their own exact type.
template <class T>
struct Reflection<T, std::enable_if_t<is_primitive_v<T>>> : detail::Exact<T> {
  // The static gives the type a single TypeInfo whose address never changes; make_ops uses that
  // address as the type's key.
  static const TypeInfo& info() {
    static const TypeInfo i = [] {
      TypeInfo t;
      t.kind = Kind::Opaque;
      t.type_path = t.short_path = t.ident = std::string(primitive_path<T>());
      return t;
    }();
    return i;
  }
  static std::optional<std::uint64_t> hash(const T& self) {
    // Floats have no hash: 0.0 and -0.0 compare equal although their bytes differ, so hashing
    // bytes would break the rule that equal values hash alike.
    if constexpr (std::is_floating_point_v<T>) {
      return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::string>) {
      return algo::hash_bytes(self);
    } else {
      // Hashes the bytes as they lie in memory, so the input depends on the type's width and the
      // machine's byte order: a u8 of 7 feeds in one byte, a u32 of 7 feeds in four.
      return algo::hash_bytes(std::string_view(reinterpret_cast<const char*>(&self), sizeof self));
    }
  }
  static void debug(const T& self, std::string& out) {
    if constexpr (std::is_same_v<T, bool>) {
      out += self ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
      out += detail::float_text(self);
    } else if constexpr (std::is_same_v<T, std::string>) {
      out += '"';
      out += self;
      out += '"';
    } else {
      // The 8-bit types are promoted to int on the way into std::to_string, so a u8 of 65 prints
      // as 65 and not as a letter.
      out += std::to_string(self);
    }
  }
};

// Types described as opaque: reflected whole under their own path, compared with ==.
template <class T>
struct Reflection<T, std::enable_if_t<schema::Described<T> &&
                                      schema::is_opaque_v<decltype(schema::info<T>())>>>
    : detail::Exact<T> {
  // The table is a compile-time constant, which lets the code that reads it branch with if
  // constexpr.
  static constexpr auto table = schema::info<T>();
  static const TypeInfo& info() {
    static const TypeInfo i = detail::named_info(Kind::Opaque, table.module, table.name, {});
    return i;
  }
  // Nothing is known of the contents, so values of the type all print alike, as the type's path.
  static void debug(const T&, std::string& out) { out += info().type_path; }
};

// An optional value: the enum "None" (unit) / "Some" (one unnamed field).
template <class U>
struct Reflection<std::optional<U>> : detail::EnumLike<std::optional<U>> {
  using T = std::optional<U>;
  static const TypeInfo& info() {
    static const TypeInfo i = [] {
      TypeInfo t = detail::named_info(Kind::Enum, "std", "optional",
                                      {GenericParam{"T", type_info_fn<U>()}});
      // The order matters: variant_index returns 0 for an empty optional and 1 for a full one, and
      // these entries have to stand at those positions.
      t.variants = {VariantInfo{"None", VariantKind::Unit, {}},
                    VariantInfo{"Some", VariantKind::Tuple, {NamedField{"", type_info_fn<U>()}}}};
      return t;
    }();
    return i;
  }
  static std::size_t field_count(const T& self) { return self ? 1 : 0; }
  static bool field(const T& self, std::size_t index, Ref& out) {
    if (!self || index != 0) return false;
    out = Ref::of(*self);
    return true;
  }
  static bool field_mut(T& self, std::size_t index, Mut& out) {
    if (!self || index != 0) return false;
    out = Mut::of(*self);
    return true;
  }
  static std::string_view variant_name(const T& self) { return self ? "Some" : "None"; }
  static std::size_t variant_index(const T& self) { return self ? 1 : 0; }
  static VariantKind variant_kind(const T& self) {
    return self ? VariantKind::Tuple : VariantKind::Unit;
  }
  // Three outcomes by variant name: the same variant applies onto the present content, a different
  // one replaces it, and an unknown one is an error that leaves self as it was.
  static ApplyResult try_apply(T& self, const Ref& value) {
    if (value.kind() != Kind::Enum) {
      return std::unexpected(MismatchedKinds{value.kind(), Kind::Enum});
    }
    std::string_view name = value.variant_name();
    if (name == variant_name(self)) {
      if (self && value.variant_kind() == VariantKind::Tuple) {
        // The content is changed in place by its own try_apply and not rebuilt, so that type's
        // rules decide what happens to parts the value does not mention.
        if (auto content = value.field(std::size_t{0})) return Mut::of(*self).try_apply(*content);
      }
      // Reached when both sides are "None", and also when a "Some" brings no content to apply;
      // self stays as it is and the call succeeds.
      return {};
    }
    if (name == "None") {
      self.reset();
      return {};
    }
    if (name == "Some") {
      auto content = value.field(std::size_t{0});
      if (!content) return std::unexpected(MissingEnumField{"Some", ".0"});
      // The content is built before self is touched, so a failure here leaves the optional empty.
      auto built = reflect::build<U>(*content);
      if (!built) {
        return std::unexpected(
            MismatchedTypes{std::string(content->type_path()), type_info<U>().type_path});
      }
      self = std::move(*built);
      return {};
    }
    return std::unexpected(UnknownVariant{info().type_path, std::string(name)});
  }
  // Outside data may name any variant: one that is neither "None" nor "Some" builds nothing.
  static std::optional<T> build(const Ref& value) {
    if (value.kind() != Kind::Enum) return std::nullopt;
    std::string_view name = value.variant_name();
    // There are two layers of optional here. The outer one says whether the build worked, so this
    // returns a successful build that holds an empty T, while std::nullopt means failure.
    if (name == "None") return T{};
    if (name != "Some") return std::nullopt;
    auto content = value.field(std::size_t{0});
    if (!content) return std::nullopt;
    auto built = reflect::build<U>(*content);
    if (!built) return std::nullopt;
    return T(std::move(*built));
  }
  static std::optional<CloneError> clone_refusal(const T& self) {
    // Depends on the value: an empty optional can be cloned even when its content type would
    // refuse.
    return self ? Reflection<U>::clone_refusal(*self) : std::nullopt;
  }
  static void register_dependencies(TypeRegistry& registry);
};

// A list of any length.
template <class U, class A>
struct Reflection<std::vector<U, A>> : detail::Indexed<std::vector<U, A>, Kind::List> {
  using T = std::vector<U, A>;
  static const TypeInfo& info() {
    static const TypeInfo i = [] {
      TypeInfo t = detail::named_info(Kind::List, "std", "vector",
                                      {GenericParam{"T", type_info_fn<U>()}});
      t.item = type_info_fn<U>();
      return t;
    }();
    return i;
  }
  static bool push(T& self, const Ref& value) {
    // Building comes first, so a value that does not fit leaves the list unchanged.
    auto built = reflect::build<U>(value);
    if (!built) return false;
    self.push_back(std::move(*built));
    return true;
  }
  static ApplyResult try_apply(T& self, const Ref& value) { return algo::apply_list(Mut::of(self), value); }
  static std::optional<T> build(const Ref& value) {
    // Only a list is accepted; a value of kind Array does not build a vector, though a list of the
    // right length does build a std::array.
    if (value.kind() != Kind::List) return std::nullopt;
    T out;
    const std::size_t n = value.field_count();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto item = value.field(i);
      auto built = item ? reflect::build<U>(*item) : std::nullopt;
      // One item that does not build fails the whole list, and nothing is skipped. An empty list
      // builds an empty vector.
      if (!built) return std::nullopt;
      out.push_back(std::move(*built));
    }
    return out;
  }
  static std::optional<CloneError> clone_refusal(const T& self) { return detail::first_item_refusal(self); }
  static void register_dependencies(TypeRegistry& registry);
};

// A fixed-size array.
template <class U, std::size_t N>
struct Reflection<std::array<U, N>> : detail::Indexed<std::array<U, N>, Kind::Array> {
  using T = std::array<U, N>;
  static const TypeInfo& info() {
    static const TypeInfo i = [] {
      TypeInfo t;
      t.kind = Kind::Array;
      const TypeInfo& inner = type_info<U>();
      // Assembled by hand because the length is not a type parameter: an array of three floats
      // gets the path "std::array<f32, 3>".
      t.type_path = "std::array<" + inner.type_path + ", " + std::to_string(N) + ">";
      t.short_path = "array<" + inner.short_path + ", " + std::to_string(N) + ">";
      t.ident = "array";
      t.module_path = "std";
      t.crate_name = "std";
      t.item = type_info_fn<U>();
      t.length = N;
      return t;
    }();
    return i;
  }
  static ApplyResult try_apply(T& self, const Ref& value) { return algo::apply_array(Mut::of(self), value); }
  static std::optional<T> build(const Ref& value) {
    // The length has to match exactly, and the loop below relies on it when it dereferences
    // value.field(i) without looking.
    if ((value.kind() != Kind::List && value.kind() != Kind::Array) || value.field_count() != N) {
      return std::nullopt;
    }
    // The array starts out with value-initialised items that are then assigned one by one, so U
    // must be default-constructible.
    T out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto built = reflect::build<U>(*value.field(i));
      if (!built) return std::nullopt;
      out[i] = std::move(*built);
    }
    return out;
  }
  static std::optional<CloneError> clone_refusal(const T& self) { return detail::first_item_refusal(self); }
  static void register_dependencies(TypeRegistry& registry);
};

// Pairs and tuples: unnamed fields by index.
template <class T>
struct TupleReflection : detail::Sequence<T, Kind::Tuple> {
  static constexpr std::size_t N = std::tuple_size_v<T>;
  static const TypeInfo& info() {
    static const TypeInfo i = [] {
      TypeInfo t;
      t.kind = Kind::Tuple;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (t.fields.push_back(NamedField{"", type_info_fn<std::tuple_element_t<I, T>>()}), ...);
      }(std::make_index_sequence<N>{});
      // A tuple has no name of its own, so its path is the list of its element paths: a pair of
      // u32 and f32 becomes "(u32, f32)", and ident repeats the same text.
      t.type_path = "(";
      t.short_path = "(";
      for (std::size_t k = 0; k < t.fields.size(); ++k) {
        if (k) {
          t.type_path += ", ";
          t.short_path += ", ";
        }
        t.type_path += t.fields[k].type().type_path;
        t.short_path += t.fields[k].type().short_path;
      }
      t.type_path += ")";
      t.short_path += ")";
      t.ident = t.type_path;
      return t;
    }();
    return i;
  }
  static std::size_t field_count(const T&) { return N; }
  static bool field(const T& self, std::size_t index, Ref& out) {
    if (index >= N) return false;
    detail::with_index<N>(index, [&](auto i) { out = Ref::of(std::get<i>(self)); });
    return true;
  }
  static bool field_mut(T& self, std::size_t index, Mut& out) {
    if (index >= N) return false;
    detail::with_index<N>(index, [&](auto i) { out = Mut::of(std::get<i>(self)); });
    return true;
  }
  static ApplyResult try_apply(T& self, const Ref& value) {
    return algo::apply_tuple_like(Mut::of(self), value, Kind::Tuple);
  }
  static std::optional<T> build(const Ref& value) {
    // The number of fields is not compared. Building a pair of u32 and f32 from (1, 2.0, true)
    // takes the first two and ignores the third, while a value with only one field fails at the
    // missing second.
    if (value.kind() != Kind::Tuple) return std::nullopt;
    T out{};
    bool ok = true;
    schema::for_each_indexed(out, [&](auto i, auto& item) {
      if (!ok) return;
      auto source = value.field(std::size_t{i});
      auto built = source ? reflect::build<std::remove_cvref_t<decltype(item)>>(*source) : std::nullopt;
      if (built) {
        item = std::move(*built);
      } else {
        ok = false;
      }
    });
    if (!ok) return std::nullopt;
    return out;
  }
  static void register_dependencies(TypeRegistry& registry);
};

// Pairs and tuples share one implementation because std::pair also supports std::tuple_size,
// std::tuple_element and std::get.
template <class A, class B>
struct Reflection<std::pair<A, B>> : TupleReflection<std::pair<A, B>> {};
template <class... Ts>
struct Reflection<std::tuple<Ts...>> : TupleReflection<std::tuple<Ts...>> {};

// Types described by a field table.
template <class T>
struct Reflection<T, std::enable_if_t<schema::Described<T> &&
                                      schema::is_record_v<decltype(schema::info<T>())>>>
    : detail::Composite<T> {
  static constexpr auto table = schema::info<T>();
  using Fields = std::remove_cvref_t<decltype(table.fields)>;
  static constexpr std::size_t N = std::tuple_size_v<Fields>;
  static constexpr bool is_struct = table.kind == schema::RecordKind::Struct;
  // True only for a struct with at least one field where each listed field is defaulted. Tuple
  // structs and structs without listed fields report no default, and the registry then leaves
  // make_default null.
  static constexpr bool has_default = is_struct && N > 0 && [] {
    bool all = true;
    schema::for_each_indexed(table.fields, [&](auto, const auto& f) { all = all && f.defaulted; });
    return all;
  }();

  static const TypeInfo& info() {
    static const TypeInfo i = [] {
      TypeInfo t = detail::named_info(is_struct ? Kind::Struct : Kind::TupleStruct, table.module,
                                      table.name, detail::TemplateArgs<T>::get());
      t.fields = detail::named_fields(table.fields);
      return t;
    }();
    return i;
  }
  static std::size_t field_count(const T&) { return N; }
  static bool field(const T& self, std::size_t index, Ref& out) {
    return detail::field_of(table.fields, self, index, out);
  }
  static bool field_mut(T& self, std::size_t index, Mut& out) {
    return detail::field_mut_of(table.fields, self, index, out);
  }
  static std::optional<std::string_view> name_at(const T&, std::size_t index) {
    // The fields of a tuple struct are reached by index alone, so no name is given for them even
    // if the table holds one.
    if (!is_struct) return std::nullopt;
    return detail::name_of(table.fields, index);
  }
  static ApplyResult try_apply(T& self, const Ref& value) {
    if constexpr (is_struct) {
      return algo::apply_struct(Mut::of(self), value);
    } else {
      return algo::apply_tuple_like(Mut::of(self), value, Kind::TupleStruct);
    }
  }
  static std::optional<T> build(const Ref& value) {
    if (value.kind() != (is_struct ? Kind::Struct : Kind::TupleStruct)) return std::nullopt;
    // T must be default-constructible. Members that the table does not list keep the values this
    // gives them, and so do defaulted fields that the source value lacks.
    T out{};
    if (!detail::build_fields(value, out, table.fields, is_struct)) return std::nullopt;
    // Runs last, when the listed fields already hold their final values, and not at all when one
    // of them failed.
    if constexpr (table.fills_hidden) table.fill_hidden(out);
    return out;
  }
  // Refused for a hidden member, else for the first field, in declaration order, that refuses.
  static std::optional<CloneError> clone_refusal(const T& self) {
    // A table that names a hidden member refuses for each value of the type, whatever it holds.
    // The variant part of the error stays empty because the member belongs to a record.
    if (!table.hidden_field.empty()) {
      return FieldNotCloneable{std::string(table.hidden_field), {}, info().type_path};
    }
    std::optional<CloneError> refusal;
    schema::for_each_indexed(table.fields, [&](auto, const auto& f) {
      using M = typename std::remove_cvref_t<decltype(f)>::member_type;
      // Once a refusal is found the later fields are no longer asked, which keeps the first one in
      // declaration order.
      if (!refusal) refusal = Reflection<M>::clone_refusal(f.get(self));
    });
    return refusal;
  }
  static std::optional<bool> partial_eq(const T& self, const Ref& value) {
    // For a type marked this way the concrete type is checked before the fields: a dynamic record
    // is unequal even when its fields hold the same values.
    if constexpr (table.compared_by_type) {
      if (value.downcast<T>() == nullptr) return false;
    }
    if constexpr (is_struct) {
      return algo::eq_struct(Ref::of(self), value);
    } else {
      return algo::eq_sequence(Ref::of(self), value, Kind::TupleStruct);
    }
  }
  static void register_dependencies(TypeRegistry& registry) {
    detail::register_fields(registry, table.fields);
  }
};

// C++ enums described as unit-only enumerations.
template <class T>
struct Reflection<T, std::enable_if_t<schema::Described<T> &&
                                      schema::is_enumeration_v<decltype(schema::info<T>())>>>
    : detail::EnumLike<T> {
  static constexpr auto table = schema::info<T>();

  static const TypeInfo& info() {
    static const TypeInfo i = [] {
      TypeInfo t = detail::named_info(Kind::Enum, table.module, table.name, {});
      // Entries are added in table order, so the position returned by variant_index also fits the
      // variants listed here.
      for (const auto& u : table.variants) {
        t.variants.push_back(VariantInfo{std::string(u.name), VariantKind::Unit, {}});
      }
      return t;
    }();
    return i;
  }
  // Gives the position in the table, not the enumerator's number: if the table lists values 10 and
  // 20, then 20 has index 1. A value that is not listed gives the size of the table, one past the
  // last position, which variant_name turns into an empty name.
  static std::size_t variant_index(const T& self) {
    for (std::size_t i = 0; i < table.variants.size(); ++i) {
      if (table.variants[i].value == self) return i;
    }
    return table.variants.size();
  }
  static std::string_view variant_name(const T& self) {
    std::size_t i = variant_index(self);
    return i < table.variants.size() ? table.variants[i].name : std::string_view{};
  }
  static const schema::Unit<T>* find(std::string_view name) {
    for (const auto& u : table.variants) {
      if (u.name == name) return &u;
    }
    return nullptr;
  }
  static ApplyResult try_apply(T& self, const Ref& value) {
    if (value.kind() != Kind::Enum) return std::unexpected(MismatchedKinds{value.kind(), Kind::Enum});
    // Only the name is matched. The value's own type, its variant index and any fields it carries
    // are not looked at, so a dynamic enum or a different enum type with a variant of that name
    // applies too.
    const auto* u = find(value.variant_name());
    if (!u) return std::unexpected(UnknownVariant{info().type_path, std::string(value.variant_name())});
    self = u->value;
    return {};
  }
  static std::optional<T> build(const Ref& value) {
    if (value.kind() != Kind::Enum) return std::nullopt;
    const auto* u = find(value.variant_name());
    if (!u) return std::nullopt;
    return u->value;
  }
};

// Unions with data, described as tagged unions over a std::variant.
template <class T>
struct Reflection<T, std::enable_if_t<schema::Described<T> &&
                                      schema::is_tagged_v<decltype(schema::info<T>())>>>
    : detail::EnumLike<T> {
  static constexpr auto table = schema::info<T>();
  using Alts = std::remove_cvref_t<decltype(table.alternatives)>;
  static constexpr std::size_t N = std::tuple_size_v<Alts>;

  // Translates between two enums of the same name, the one in schema and the one in this
  // namespace. Whatever is neither Unit nor Tuple becomes Struct.
  static VariantKind kind_of(schema::VariantKind k) {
    return k == schema::VariantKind::Unit    ? VariantKind::Unit
           : k == schema::VariantKind::Tuple ? VariantKind::Tuple
                                             : VariantKind::Struct;
  }

  static const TypeInfo& info() {
    static const TypeInfo i = [] {
      TypeInfo t = detail::named_info(Kind::Enum, table.module, table.name,
                                      detail::TemplateArgs<T>::get());
      schema::for_each_indexed(table.alternatives, [&](auto, const auto& alt) {
        t.variants.push_back(VariantInfo{std::string(alt.name), kind_of(alt.kind),
                                         detail::named_fields(alt.fields)});
      });
      return t;
    }();
    return i;
  }
  // The index of the underlying std::variant is used directly as the position in the table, so the
  // table must list the alternatives in the variant's own order. The functions below depend on
  // this for names, kinds and fields.
  static std::size_t variant_index(const T& self) { return schema::as_variant(self).index(); }
  static std::string_view variant_name(const T& self) {
    // If the std::variant is valueless after an exception, its index is std::variant_npos;
    // with_index then matches nothing and the name comes out empty.
    return detail::with_index<N>(variant_index(self),
                                 [&](auto i) { return std::get<i>(table.alternatives).name; });
  }
  static VariantKind variant_kind(const T& self) {
    return detail::with_index<N>(variant_index(self), [&](auto i) {
      return kind_of(std::get<i>(table.alternatives).kind);
    });
  }
  static std::size_t field_count(const T& self) {
    return detail::with_index<N>(variant_index(self), [&](auto i) {
      return std::remove_cvref_t<decltype(std::get<i>(table.alternatives))>::size;
    });
  }
  static bool field(const T& self, std::size_t index, Ref& out) {
    // std::get<i> throws when i is not the active alternative, but with_index calls the lambda
    // only for the i that equals the current index, so it cannot mismatch here.
    return detail::with_index<N>(variant_index(self), [&](auto i) {
      return detail::field_of(std::get<i>(table.alternatives).fields,
                              std::get<i>(schema::as_variant(self)), index, out);
    });
  }
  static bool field_mut(T& self, std::size_t index, Mut& out) {
    return detail::with_index<N>(variant_index(self), [&](auto i) {
      return detail::field_mut_of(std::get<i>(table.alternatives).fields,
                                  std::get<i>(schema::as_variant(self)), index, out);
    });
  }
  static std::optional<std::string_view> name_at(const T& self, std::size_t index) {
    // Tuple variants are addressed by position, so names are given for struct variants only.
    if (variant_kind(self) != VariantKind::Struct) return std::nullopt;
    return detail::with_index<N>(variant_index(self), [&](auto i) {
      return detail::name_of(std::get<i>(table.alternatives).fields, index);
    });
  }
  // Builds the variant `name` from the value's fields.
  static std::optional<ApplyResult> build_variant(std::string_view name, const Ref& value, T& out) {
    // Distinguishes three cases: empty when no alternative has the name, a result with an error
    // when a field is missing or does not build, and a successful result once out has been
    // switched.
    std::optional<ApplyResult> result;
    schema::for_each_indexed(table.alternatives, [&](auto i, const auto& alt) {
      if (result || alt.name != name) return;
      using A = typename std::remove_cvref_t<decltype(alt)>::type;
      // The fields are built into a separate payload, so a failure halfway leaves out holding its
      // former variant.
      A payload{};
      ApplyResult r = detail::build_variant_fields(value, payload, alt.fields, alt.name,
                                                   alt.kind == schema::VariantKind::Struct);
      // Emplaces by index rather than by type, which stays unambiguous when two alternatives have
      // the same C++ type.
      if (r) schema::as_variant(out).template emplace<i>(std::move(payload));
      result = std::move(r);
    });
    return result;
  }
  static ApplyResult try_apply(T& self, const Ref& value) {
    if (value.kind() != Kind::Enum) return std::unexpected(MismatchedKinds{value.kind(), Kind::Enum});
    // A value naming the current variant is applied onto the fields already there. Any other name
    // goes through build_variant, which needs the complete set of fields because there is nothing
    // to keep from the old variant.
    if (value.variant_name() == variant_name(self)) return algo::apply_same_variant(Mut::of(self), value);
    auto result = build_variant(value.variant_name(), value, self);
    if (!result) {
      return std::unexpected(UnknownVariant{info().type_path, std::string(value.variant_name())});
    }
    return *result;
  }
  // Outside data may name any variant: an undeclared one builds nothing.
  static std::optional<T> build(const Ref& value) {
    if (value.kind() != Kind::Enum) return std::nullopt;
    // Only a starting point, which needs the first alternative to be default-constructible; a
    // successful build_variant replaces it.
    T out{};
    auto result = build_variant(value.variant_name(), value, out);
    // Both layers have to be checked: the first fails for an unknown variant, the second for a bad
    // field.
    if (!result || !*result) return std::nullopt;
    return out;
  }
  static void register_dependencies(TypeRegistry& registry) {
    schema::for_each_indexed(table.alternatives, [&](auto, const auto& alt) {
      detail::register_fields(registry, alt.fields);
    });
  }
};

namespace detail {

// Fills the table for T with captureless lambdas, which convert to plain function pointers. Each
// casts its untyped pointer back to T without a check, so a table may only be paired with data
// that really is a T, as Ref::of, Mut::of and Box::make do.
template <class T>
Ops make_ops() {
  using R = Reflection<T>;
  Ops o{};
  // Ref::is compares this address, so two views have the same concrete type exactly when their
  // keys are equal.
  o.type_key = &R::info();
  o.is_dynamic = false;
  o.info = [](const void*) -> const TypeInfo* { return &R::info(); };
  o.type_path = [](const void*) -> std::string_view { return R::info().type_path; };
  o.kind = [](const void*) { return R::info().kind; };
  o.field_count = [](const void* s) { return R::field_count(*static_cast<const T*>(s)); };
  o.field = [](const void* s, std::size_t i, Ref& out) {
    return R::field(*static_cast<const T*>(s), i, out);
  };
  o.field_mut = [](void* s, std::size_t i, Mut& out) {
    return R::field_mut(*static_cast<T*>(s), i, out);
  };
  o.name_at = [](const void* s, std::size_t i) { return R::name_at(*static_cast<const T*>(s), i); };
  o.variant_name = [](const void* s) { return R::variant_name(*static_cast<const T*>(s)); };
  o.variant_index = [](const void* s) { return R::variant_index(*static_cast<const T*>(s)); };
  o.variant_kind = [](const void* s) { return R::variant_kind(*static_cast<const T*>(s)); };
  o.push = [](void* s, const Ref& v) { return R::push(*static_cast<T*>(s), v); };
  o.clone_value = [](const void* s) { return R::dynamic_copy(*static_cast<const T*>(s)); };
  o.try_apply = [](void* s, const Ref& v) { return R::try_apply(*static_cast<T*>(s), v); };
  o.partial_eq = [](const void* s, const Ref& v) { return R::partial_eq(*static_cast<const T*>(s), v); };
  o.hash = [](const void* s) { return R::hash(*static_cast<const T*>(s)); };
  o.debug = [](const void* s, std::string& out) { R::debug(*static_cast<const T*>(s), out); };
  o.clone = [](const void* s) { return R::clone(*static_cast<const T*>(s)); };
  o.set = [](void* s, Box& b) {
    // take empties the box only when it holds exactly a T. On a mismatch the box keeps its value,
    // so the caller still owns it and can hand it back.
    auto v = b.take<T>();
    if (!v) return false;
    *static_cast<T*>(s) = std::move(*v);
    return true;
  };
  // The counterpart of the new T in Box::make. A box put together from a raw pointer must own
  // memory allocated the same way.
  o.destroy = [](void* s) { delete static_cast<T*>(s); };
  return o;
}

}  // namespace detail

template <class T>
const Ops& ops_of() {
  // Built on first use and kept until the program ends, so views and boxes can hold a bare pointer
  // to it. The dynamic types do not come through here; they have their own specializations.
  static const Ops ops = detail::make_ops<T>();
  return ops;
}

template <class T>
void TypeRegistry::register_type() {
  // Value-initialised, so make_default stays null unless it is set further down.
  Registration r{};
  r.info = &type_info<T>();
  r.view = [](const void* data) { return Ref::of(*static_cast<const T*>(data)); };
  r.view_mut = [](void* data) { return Mut::of(*static_cast<T*>(data)); };
  r.build = [](const Ref& value) {
    auto built = reflect::build<T>(value);
    // A failed build becomes an empty box, which tests as false.
    return built ? Box::make(std::move(*built)) : Box();
  };
  if constexpr (Reflection<T>::has_default) {
    r.make_default = [] { return Box::make(T{}); };
  }
  // T has to be entered before its dependencies are followed. For a Node that holds a vector of
  // Node, Node goes in, then the vector, and the second attempt at Node stops here.
  if (!insert(r)) return;
  Reflection<T>::register_dependencies(*this);
}

namespace detail {

template <class Fields>
void register_fields(TypeRegistry& registry, const Fields& fields) {
  // Goes depth-first in table order: each field's type is registered together with what it holds
  // before the next field is looked at.
  schema::for_each_indexed(fields, [&](auto, const auto& f) {
    registry.register_type<typename std::remove_cvref_t<decltype(f)>::member_type>();
  });
}

}  // namespace detail

template <class U>
void Reflection<std::optional<U>>::register_dependencies(TypeRegistry& registry) {
  registry.register_type<U>();
}
template <class U, class A>
void Reflection<std::vector<U, A>>::register_dependencies(TypeRegistry& registry) {
  registry.register_type<U>();
}
template <class U, std::size_t N>
void Reflection<std::array<U, N>>::register_dependencies(TypeRegistry& registry) {
  registry.register_type<U>();
}
template <class T>
void TupleReflection<T>::register_dependencies(TypeRegistry& registry) {
  // Registers the element types from left to right; an element type that occurs twice is stopped
  // by insert the second time.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (registry.register_type<std::tuple_element_t<I, T>>(), ...);
  }(std::make_index_sequence<N>{});
}

}  // namespace engine::reflect
