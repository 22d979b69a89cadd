/*
 * Turns typed records into JSON text and parsed JSON values back into typed records, choosing the
 * handling of a type at compile time. write and read are the two recursive entry points: each
 * tests what the type is, handles plain values and standard containers itself, and passes a
 * described type to the write_described or read_described overload for its table. Those walk the
 * fields or alternatives and call write or read again for the nested values. Output collects in
 * one Writer handed down the recursion; errors come back up as a Status. The helpers that fill
 * fields work in place, so the callers above them read into a temporary and assign it only after
 * success.
 */
#pragma once

// Writing and strict reading of every described type (see meta.hpp) and of the standard types
// records are made of.
//
//   std::string text = json::to_string(record);                // compact, declaration order
//   Result<R> r = json::from_text<R>(text);                    // whole text, repeated keys fail
//   Result<R> r = json::from_value<R>(value, options);         // an already parsed value
//
// Reading rules: a record is an object (keys exact, any order, unknown keys skipped, a repeated
// field key fails, a missing key fails unless the field has a default or is optional) or an
// array of its fields in order (a short array leaves defaulted fields as they are); numbers
// never come from texts; unsigned fields take only whole numbers in range; a unit enumeration
// is its name or {"Name": null}. The first error ends the read and nothing partial is returned.

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/reflect/primitive.hpp"
#include "qv_config/error.hpp"
#include "qv_config/json.hpp"
#include "qv_config/meta.hpp"

namespace qv_config::json {

// Both flags are off by default, which is the strict form used for files. The same object is
// passed down the whole recursion, so a flag applies at any depth of the value being read.
struct ReadOptions {
  // Buffered settings-page messages also take a unit variant written as {"Name": {}}.
  bool unit_variant_accepts_empty_object = false;
  // ... and the tag of a tagged union given as the variant's index in declaration order.
  bool tag_accepts_variant_index = false;
};

// The rules of buffered settings-page message content (its members parsed keeping repeated keys,
// so a repeated field fails there as in a file).
inline constexpr ReadOptions message_content{.unit_variant_accepts_empty_object = true,
                                             .tag_accepts_variant_index = true};

using Status = Result<void>;

// Nearest 32-bit real, with magnitudes beyond its range rounding to infinity.
inline float to_f32(double d) {
  // A double exactly at this midpoint also becomes infinity, as round-half-to-even would make it:
  // 1e39 gives infinity, while 3.4028235e38 stays the largest finite float.
  constexpr double overflow = 0x1.ffffffp127;  // halfway between the largest float and 2^128
  // The range is tested before the cast because converting a double outside the range of the
  // target type is undefined in C++. NaN fails the comparison and goes through the cast as NaN.
  if (std::fabs(d) >= overflow) return std::signbit(d) ? -std::numeric_limits<float>::infinity()
                                                       : std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// True when a write_json overload accepts this type. The meta::Of<T> argument lets
// argument-dependent lookup find overloads in T's own namespace. The overload must be declared
// before the type is first written, since the answer is settled at the first use.
template <class T>
concept CustomWrite = requires(Writer& w, const T& t) { write_json(meta::Of<T>{}, w, t); };

// The counterpart for reading, tested separately: a type may have its own reader and still be
// written from its table, or the reverse. An overload that returns something other than Status
// does not match, and the type is then read by the built-in rules.
template <class T>
concept CustomRead = requires(const Value& v, T& t, const ReadOptions& o) {
  { read_json(meta::Of<T>{}, v, t, o) } -> std::same_as<Status>;
};

namespace detail {

// These traits recognise a standard template by partial specialisation: false for a type in
// general, true for the matching template with whatever arguments. They match the exact type, so a
// class derived from std::vector is not taken for one.
template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
inline constexpr bool is_vector_v = false;
template <class T, class A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;

template <class T>
inline constexpr bool is_array_v = false;
template <class T, std::size_t N>
inline constexpr bool is_array_v<std::array<T, N>> = true;

// Covers only pair and tuple. std::array has its own trait because its elements are read in a loop
// and its errors speak of an array of a given length.
template <class T>
inline constexpr bool is_tuple_like_v = false;
template <class A, class B>
inline constexpr bool is_tuple_like_v<std::pair<A, B>> = true;
template <class... Ts>
inline constexpr bool is_tuple_like_v<std::tuple<Ts...>> = true;

// False for each type, but dependent on T, so a static_assert on it fires only when the branch
// holding it is instantiated, not when the template is merely parsed.
template <class T>
inline constexpr bool dependent_false_v = false;

// The type path reflection gives a number type, for messages; "integer" for integer types it
// does not reflect.
template <class T>
constexpr std::string_view number_name() {
  if constexpr (engine::reflect::is_primitive_v<T>) return engine::reflect::primitive_path<T>();
  else return "integer";
}

// Decides whether input may leave a field out. An optional type is enough by itself; other fields
// need the defaulted mark in their table.
template <class F>
constexpr bool may_be_missing(const F& f) {
  return f.defaulted || is_optional_v<typename F::member_type>;
}

}  // namespace detail

// Declared ahead because the helpers in detail and these two templates call each other.
template <class T>
void write(Writer& w, const T& value);
// The default for options stands here and must not be repeated at the definition below, as C++
// allows a default argument to be given only once.
template <class T>
Status read(const Value& v, T& out, const ReadOptions& options = {});

namespace detail {

// Writes members into an object that the caller has already opened and will close. This is what
// lets a tagged union put fields right beside its tag. An empty optional still gets its key, with
// null as the value.
template <class R, class Fields>
void write_fields(Writer& w, const R& value, const Fields& fields) {
  meta::for_each_indexed(fields, [&](auto, const auto& f) {
    w.key(f.key);
    write(w, f.get(value));
  });
}

// A single field is written bare, without an array around it: a one-field tuple holding 3 becomes
// 3, while two fields holding 3 and 4 become [3,4]. The readers follow the same rule for one-field
// tuples.
template <class R, class Fields>
void write_elements(Writer& w, const R& value, const Fields& fields) {
  if constexpr (std::tuple_size_v<Fields> == 1) {
    write(w, std::get<0>(fields).get(value));
  } else {
    w.begin_array();
    meta::for_each_indexed(fields, [&](auto, const auto& f) { write(w, f.get(value)); });
    w.end_array();
  }
}

template <class R, class... Fs>
void write_described(Writer& w, const R& value, const meta::Record<R, Fs...>& info) {
  // The kind is an ordinary value, not part of the type, so both branches are compiled for each
  // record even though one of them runs.
  if (info.kind == meta::RecordKind::Tuple) {
    write_elements(w, value, info.fields);
  } else {
    w.begin_object();
    write_fields(w, value, info.fields);
    w.end_object();
  }
}

template <class E, std::size_t N>
void write_described(Writer& w, const E& value, const meta::Enumeration<E, N>& info) {
  // The first variant with an equal value gives the name, so of two variants sharing a value the
  // earlier one is written.
  for (const auto& u : info.variants) {
    if (u.value == value) return w.string(u.key);
  }
  // A value outside the declared list can only come from a cast; it has no name to write.
  w.null();
}

// Tells whether a type's fields can lie beside a tag: it must have a table, the table must be a
// record's, and the record must be of the struct kind. The nested if constexpr keeps kind from
// being looked up on tables that are not records.
template <class A>
constexpr bool is_struct_record() {
  if constexpr (meta::Described<A>) {
    constexpr auto i = meta::info<A>();
    if constexpr (meta::is_record_v<std::remove_cvref_t<decltype(i)>>) {
      return i.kind == meta::RecordKind::Struct;
    }
  }
  return false;
}

// Writes the tag first and then the active alternative. Adjacent tagging puts the payload under a
// content key of its own; otherwise the payload's fields follow the tag in the same object.
template <class U, class... As>
void write_described(Writer& w, const U& value, const meta::Tagged<U, As...>& info) {
  const auto& var = meta::as_variant(value);
  meta::for_each_indexed(info.alternatives, [&](auto index, const auto& alt) {
    // The table is matched to the std::variant by position, so its alternatives must stand in the
    // order of the variant's types. Reordering one list without the other breaks this.
    if (var.index() != index) return;
    // std::get needs a constant index, so the position is taken from the type of index rather than
    // from its value.
    const auto& payload = std::get<decltype(index)::value>(var);
    w.begin_object();
    w.key(info.tagging.tag);
    w.string(alt.key);
    // A struct payload becomes an object and a tuple payload goes through write_elements, both
    // under the content key. A unit variant writes its tag alone, and the reader accepts it
    // without content.
    if (info.tagging.mode == meta::Tagging::Mode::Adjacent) {
      if (alt.kind == meta::VariantKind::Struct) {
        w.key(info.tagging.content);
        w.begin_object();
        write_fields(w, payload, alt.fields);
        w.end_object();
      } else if (alt.kind == meta::VariantKind::Tuple) {
        w.key(info.tagging.content);
        write_elements(w, payload, alt.fields);
      }
    } else {
      using Alt = std::remove_cvref_t<decltype(alt)>;
      // The size test has to be if constexpr, because the code inside names the type of field 0,
      // which exists only when there is one.
      if constexpr (Alt::size == 1) {
        using Inner = typename std::tuple_element_t<0, decltype(alt.fields)>::member_type;
        if (alt.kind == meta::VariantKind::Tuple) {
          // A lone struct record inside a tuple variant is flattened: its own fields are written
          // next to the tag, with no level for the wrapper. read_internal_fields undoes this.
          if constexpr (is_struct_record<Inner>()) {
            write_fields(w, std::get<0>(alt.fields).get(payload), meta::info<Inner>().fields);
          }
        } else {
          write_fields(w, payload, alt.fields);
        }
      } else {
        write_fields(w, payload, alt.fields);
      }
    }
    w.end_object();
  });
}

// Takes any of the three number forms, so 5 and 5.0 both fill a real. Whole numbers are converted
// straight to T, which rounds when T cannot hold all their digits. Null is a type error here, as
// are texts.
template <class T>
Status read_real(const Value& v, T& out) {
  switch (v.kind()) {
    case Value::Kind::Unsigned:
      out = static_cast<T>(v.as_unsigned());
      return {};
    case Value::Kind::Signed:
      out = static_cast<T>(v.as_signed());
      return {};
    case Value::Kind::Real:
      if constexpr (std::is_same_v<T, float>) {
        out = to_f32(v.as_real());
      } else {
        out = v.as_real();
      }
      return {};
    default:
      return std::unexpected(invalid_type(v, number_name<T>()));
  }
}

// The form of the number decides the kind of error. For an 8-bit unsigned field, 300 and -1 are
// invalid values, while 5.0 is an invalid type because it is held as a real, even though it is
// whole.
template <class T>
Status read_integer(const Value& v, T& out) {
  if (v.kind() == Value::Kind::Unsigned) {
    // The maximum of T is never negative, so widening it to 64 unsigned bits keeps its value and
    // the comparison mixes no signs.
    if (v.as_unsigned() > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return std::unexpected(invalid_value(v, number_name<T>()));
    }
    out = static_cast<T>(v.as_unsigned());
    return {};
  }
  // Value stores an integer as Signed only when it is below zero, so just the lower bound needs
  // checking: a signed 8-bit field takes -128 and refuses -129. Unsigned types refuse this form
  // altogether.
  if (v.kind() == Value::Kind::Signed) {
    if constexpr (std::is_signed_v<T>) {
      if (v.as_signed() >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        out = static_cast<T>(v.as_signed());
        return {};
      }
    }
    return std::unexpected(invalid_value(v, number_name<T>()));
  }
  return std::unexpected(invalid_type(v, number_name<T>()));
}

// Reads fields from object members; `skip` names a member that is not a field (a tag).
template <class R, class Fields>
Status read_members(const Value::Object& members, R& out, const Fields& fields,
                    const ReadOptions& options, std::string_view skip = {}) {
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  // One mark per field, set when its key is met. It serves twice: to catch a repeated field in the
  // first pass and to find the absent ones in the second.
  std::array<bool, n> seen{};
  for (const auto& [key, value] : members) {
    // The tag is skipped before fields are matched, so a field with the same key as the tag would
    // never be filled from the object.
    if (!skip.empty() && key == skip) continue;
    Status status;
    meta::for_each_indexed(fields, [&](auto index, const auto& f) {
      // The visit cannot be broken off, so after a failure the remaining fields return here at
      // once and the first error is kept. A key that matches no field leaves status at success,
      // which is how unknown members are passed over, repeated ones included.
      if (!status || f.key != key) return;
      if (seen[index]) {
        status = std::unexpected(duplicate_field(key));
        return;
      }
      seen[index] = true;
      status = read(value, f.get(out), options);
    });
    if (!status) return status;
  }
  // Absent fields can be judged only now, since members may come in any order. The first missing
  // required field in declaration order is the one reported.
  Status status;
  meta::for_each_indexed(fields, [&](auto index, const auto& f) {
    if (!status || seen[index]) return;
    if (!may_be_missing(f)) {
      status = std::unexpected(missing_field(f.key));
    } else if constexpr (is_optional_v<typename std::remove_cvref_t<decltype(f)>::member_type>) {
      // Absent, whatever the record's own default holds, unless the field keeps its default.
      if (!f.defaulted) f.get(out).reset();
    }
  });
  return status;
}

// Reads fields from array elements in declaration order.
template <class R, class Fields>
Status read_elements(const Value::Array& items, R& out, const Fields& fields,
                     const ReadOptions& options, std::string_view expecting) {
  // Too many elements are an error, unlike unknown keys in an object, because an extra element has
  // no name by which to skip it.
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  auto length_error = [&] {
    return std::unexpected(
        invalid_length(items.size(), std::string(expecting) + " with " + std::to_string(n) +
                                         (n == 1 ? " element" : " elements")));
  };
  if (items.size() > n) return length_error();
  Status status;
  meta::for_each_indexed(fields, [&](auto index, const auto& f) {
    if (!status) return;
    if (index < items.size()) {
      status = read(items[index], f.get(out), options);
    } else if (!may_be_missing(f) || f.in_array_required) {
      status = length_error();
    }
  });
  return status;
}

template <class R, class... Fs>
Status read_described(const Value& v, R& out, const meta::Record<R, Fs...>& info,
                      const ReadOptions& options) {
  // The defaults come from this fresh record and its member initialisers, never from what out held
  // before. On failure it is dropped and out stays unchanged.
  R result{};
  Status status;
  if (info.kind == meta::RecordKind::Tuple) {
    // The counterpart of write_elements: a one-field tuple is read from the bare value, so an
    // array given here must suit the field itself.
    if constexpr (sizeof...(Fs) == 1) {
      status = read(v, std::get<0>(info.fields).get(result), options);
    } else {
      std::string expecting = "tuple struct " + std::string(info.name);
      if (!v.is_array()) return std::unexpected(invalid_type(v, expecting));
      const auto& items = v.as_array();
      // The exact count is checked first, so a tuple record cannot be cut short even when its last
      // fields have defaults.
      if (items.size() != sizeof...(Fs)) {
        return std::unexpected(invalid_length(
            items.size(), expecting + " with " + std::to_string(sizeof...(Fs)) + " elements"));
      }
      status = read_elements(items, result, info.fields, options, expecting);
    }
  } else {
    std::string expecting = "struct " + std::string(info.name);
    if (v.is_object()) {
      status = read_members(v.as_object(), result, info.fields, options);
    } else if (v.is_array()) {
      status = read_elements(v.as_array(), result, info.fields, options, expecting);
    } else {
      return std::unexpected(invalid_type(v, expecting));
    }
  }
  if (!status) return status;
  out = std::move(result);
  return {};
}

// Collects the names into a local array because unknown_variant takes a span. names maps a
// position to its key, which lets enumerations and tagged unions share this although they store
// their variants differently.
template <std::size_t N, class Names>
Error unknown_variant_of(std::string_view name, const Names& names) {
  std::array<std::string_view, N> keys{};
  for (std::size_t i = 0; i < N; ++i) keys[i] = names(i);
  return unknown_variant(name, keys);
}

template <class E, std::size_t N>
Status read_described(const Value& v, E& out, const meta::Enumeration<E, N>& info,
                      const ReadOptions& options) {
  // Matching is exact and case-sensitive, by the key in the table.
  auto find = [&](const std::string& name) -> const meta::Unit<E>* {
    for (const auto& u : info.variants) {
      if (u.key == name) return &u;
    }
    return nullptr;
  };
  auto unknown = [&](const std::string& name) {
    return std::unexpected(
        unknown_variant_of<N>(name, [&](std::size_t i) { return info.variants[i].key; }));
  };
  if (v.is_string()) {
    const auto* u = find(v.as_string());
    if (!u) return unknown(v.as_string());
    out = u->value;
    return {};
  }
  if (v.is_object()) {
    const auto& members = v.as_object();
    // This also refuses a repeated name when the parse kept repeated keys, since the object then
    // has two members.
    if (members.size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
    const auto& [name, content] = members.front();
    const auto* u = find(name);
    if (!u) return unknown(name);
    // With message_content, {"Hold": {}} reads like "Hold"; under the default options only null
    // may stand as the content.
    bool empty_object = content.is_object() && content.as_object().empty();
    if (!content.is_null() && !(options.unit_variant_accepts_empty_object && empty_object)) {
      return std::unexpected(invalid_type(content, "unit variant"));
    }
    out = u->value;
    return {};
  }
  return std::unexpected(invalid_type(v, "enum " + std::string(info.name)));
}

// Reads the value under the content key. The payload may be left half filled on an error, which
// does no harm because the caller then discards it.
template <class Alt, class Payload>
Status read_adjacent_content(const Value& content, Payload& payload, const Alt& alt,
                             std::string_view enum_name, const ReadOptions& options) {
  std::string variant_name = std::string(enum_name) + "::" + std::string(alt.name);
  if (alt.kind == meta::VariantKind::Struct) {
    std::string expecting = "struct variant " + variant_name;
    if (content.is_object()) return read_members(content.as_object(), payload, alt.fields, options);
    if (content.is_array()) {
      return read_elements(content.as_array(), payload, alt.fields, options, expecting);
    }
    return std::unexpected(invalid_type(content, expecting));
  }
  // A one-field tuple variant has its value directly as the content, matching write_elements;
  // longer ones need an array of exactly their size.
  if constexpr (Alt::size == 1) {
    return read(content, std::get<0>(alt.fields).get(payload), options);
  } else {
    std::string expecting = "tuple variant " + variant_name;
    if (!content.is_array()) return std::unexpected(invalid_type(content, expecting));
    const auto& items = content.as_array();
    if (items.size() != Alt::size) {
      return std::unexpected(invalid_length(
          items.size(), expecting + " with " + std::to_string(Alt::size) + " elements"));
    }
    return read_elements(items, payload, alt.fields, options, expecting);
  }
}

// Reads a payload whose fields share the object or array with the tag. v must be an object or a
// non-empty array; the caller ensures this by having found the tag in it.
template <class Alt, class Payload>
Status read_internal_fields(const Value& v, Payload& payload, const Alt& alt,
                            std::string_view enum_name, std::string_view tag,
                            const ReadOptions& options) {
  std::string expecting = "struct variant " + std::string(enum_name) + "::" + std::string(alt.name);
  auto from = [&](auto& target, const auto& fields) -> Status {
    if (v.is_object()) return read_members(v.as_object(), target, fields, options, tag);
    const auto& items = v.as_array();
    // The first element is the tag, so the fields start at the second. A length error therefore
    // counts without the tag: four elements for a two-field variant are reported as length 3.
    Value::Array rest(items.begin() + 1, items.end());
    return read_elements(rest, target, fields, options, expecting);
  };
  if constexpr (Alt::size == 1) {
    using Inner = typename std::tuple_element_t<0, decltype(alt.fields)>::member_type;
    if (alt.kind == meta::VariantKind::Tuple) {
      if constexpr (is_struct_record<Inner>()) {
        // Reads the inner record's fields directly instead of calling read on it, so that the tag
        // can be skipped and the messages name the variant.
        auto& inner = std::get<0>(alt.fields).get(payload);
        return from(inner, meta::info<Inner>().fields);
      } else {
        return std::unexpected(Error{"variant " + std::string(alt.name) + " cannot stand beside its tag"});
      }
    }
  }
  return from(payload, alt.fields);
}

// Works in three steps: find the tag and any content, turn the tag into a variant name, then read
// the payload of the alternative with that name.
template <class U, class... As>
Status read_described(const Value& v, U& out, const meta::Tagged<U, As...>& info,
                      const ReadOptions& options) {
  const bool adjacent = info.tagging.mode == meta::Tagging::Mode::Adjacent;
  const Value* tag = nullptr;
  const Value* content = nullptr;
  if (v.is_object()) {
    for (const auto& [key, value] : v.as_object()) {
      if (key == info.tagging.tag) {
        if (tag) return std::unexpected(duplicate_field(key));
        tag = &value;
      } else if (adjacent && key == info.tagging.content) {
        if (content) return std::unexpected(duplicate_field(key));
        content = &value;
      }
    }
  } else if (v.is_array()) {
    const auto& items = v.as_array();
    // In array form the tag is the first element. For an empty array tag stays null and the
    // missing-field error below answers it.
    if (!items.empty()) tag = &items[0];
    if (adjacent && items.size() > 1) content = &items[1];
    // The tag alone, or more than the tag and the content: an empty one only lacks its tag.
    if (adjacent && (items.size() == 1 || items.size() > 2)) {
      return std::unexpected(invalid_length(items.size(), "2 elements in sequence"));
    }
  } else {
    std::string expecting = (adjacent ? "adjacently tagged enum " : "internally tagged enum ") +
                            std::string(info.name);
    return std::unexpected(invalid_type(v, expecting));
  }
  if (!tag) return std::unexpected(missing_field(info.tagging.tag));
  std::string name;
  // Index 1 is translated to the key of the second alternative, and from there both forms of tag
  // take the same path. A negative number is not Unsigned, so it ends in the type error below.
  if (options.tag_accepts_variant_index && tag->kind() == Value::Kind::Unsigned) {
    if (tag->as_unsigned() >= sizeof...(As)) {
      return std::unexpected(invalid_value(
          *tag, "variant index 0 <= i < " + std::to_string(sizeof...(As))));
    }
    meta::for_each_indexed(info.alternatives, [&](auto index, const auto& alt) {
      if (index == tag->as_unsigned()) name = alt.key;
    });
  } else if (tag->is_string()) {
    name = tag->as_string();
  } else {
    return std::unexpected(invalid_type(*tag, "variant identifier"));
  }

  // Starts out as the unknown-variant error. Only the alternative whose key matches replaces it,
  // so no separate found flag is needed.
  Status status = std::unexpected(unknown_variant_of<sizeof...(As)>(name, [&](std::size_t i) {
    std::string_view key;
    meta::for_each_indexed(info.alternatives, [&](auto index, const auto& alt) {
      if (index == i) key = alt.key;
    });
    return key;
  }));
  meta::for_each_indexed(info.alternatives, [&](auto index, const auto& alt) {
    if (alt.key != name) return;
    using Payload = typename std::remove_cvref_t<decltype(alt)>::type;
    // The payload is built apart from out, so a failed read leaves the union with the alternative
    // it had.
    Payload payload{};
    if (alt.kind == meta::VariantKind::Unit) {
      // Next to its tag a unit variant's content can only be nothing.
      bool nothing = !adjacent || !content || content->is_null() ||
                     (options.unit_variant_accepts_empty_object && content->is_object() &&
                      content->as_object().empty());
      status = nothing ? Status{} : std::unexpected(invalid_type(*content, "unit variant"));
    } else if (adjacent) {
      if (!content) {
        // A missing content reads like null where null is a value: an absent optional.
        using Alt = std::remove_cvref_t<decltype(alt)>;
        // Only a tuple variant with one optional field may lack its content, and its payload is
        // then the empty optional. A struct variant still needs the content key, even if its only
        // field is optional.
        if constexpr (Alt::size == 1) {
          using Inner = typename std::tuple_element_t<0, decltype(alt.fields)>::member_type;
          if (alt.kind == meta::VariantKind::Tuple && is_optional_v<Inner>) {
            meta::as_variant(out).template emplace<decltype(index)::value>(std::move(payload));
            status = {};
            return;
          }
        }
        status = std::unexpected(missing_field(info.tagging.content));
        return;
      }
      status = read_adjacent_content(*content, payload, alt, info.name, options);
    } else {
      status = read_internal_fields(v, payload, alt, info.name, info.tagging.tag, options);
    }
    if (status) meta::as_variant(out).template emplace<decltype(index)::value>(std::move(payload));
  });
  return status;
}

}  // namespace detail

// The order of the tests matters. A custom writer comes first so that it overrides the built-in
// forms, and bool comes before the integers because the standard counts it as an integral type and
// it would be written as a number.
template <class T>
void write(Writer& w, const T& value) {
  if constexpr (CustomWrite<T>) {
    write_json(meta::Of<T>{}, w, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.number(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.integer(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.unsigned_integer(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(value);
  } else if constexpr (detail::is_optional_v<T>) {
    if (value) {
      write(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (detail::is_vector_v<T> || detail::is_array_v<T>) {
    w.begin_array();
    for (const auto& item : value) write(w, item);
    w.end_array();
  } else if constexpr (detail::is_tuple_like_v<T>) {
    w.begin_array();
    std::apply([&](const auto&... items) { (write(w, items), ...); }, value);
    w.end_array();
  } else if constexpr (meta::Described<T>) {
    detail::write_described(w, value, meta::info<T>());
  } else {
    static_assert(detail::dependent_false_v<T>, "this type has no JSON form: describe it");
  }
}

// Tests types in the same order as write, so a type given a new form in one needs the matching
// branch in the other. Apart from custom readers, which keep their own rules, out changes only
// when the read succeeds.
template <class T>
Status read(const Value& v, T& out, const ReadOptions& options) {
  if constexpr (CustomRead<T>) {
    return read_json(meta::Of<T>{}, v, out, options);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
    out = v.as_bool();
    return {};
  } else if constexpr (std::is_floating_point_v<T>) {
    return detail::read_real(v, out);
  } else if constexpr (std::is_integral_v<T>) {
    return detail::read_integer(v, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    out = v.as_string();
    return {};
  } else if constexpr (detail::is_optional_v<T>) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    // The inner value starts fresh, so an optional record that is present is completed from its
    // own defaults, not from what the optional held before.
    typename T::value_type inner{};
    auto status = read(v, inner, options);
    if (status) out = std::move(inner);
    return status;
  } else if constexpr (detail::is_vector_v<T>) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    // The list replaces the old one as a whole: two points read for a spray pattern leave two, not
    // the five default ones with the first two changed.
    T result;
    result.reserve(v.as_array().size());
    for (const auto& item : v.as_array()) {
      auto status = read(item, result.emplace_back(), options);
      if (!status) return status;
    }
    out = std::move(result);
    return {};
  } else if constexpr (detail::is_array_v<T>) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    std::string expecting = "an array of length " + std::to_string(n);
    if (!v.is_array()) return std::unexpected(invalid_type(v, expecting));
    if (v.as_array().size() != n) {
      return std::unexpected(invalid_length(v.as_array().size(), expecting));
    }
    T result{};
    for (std::size_t i = 0; i < n; ++i) {
      auto status = read(v.as_array()[i], result[i], options);
      if (!status) return status;
    }
    out = std::move(result);
    return {};
  } else if constexpr (detail::is_tuple_like_v<T>) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    std::string expecting = "a tuple of size " + std::to_string(n);
    if (!v.is_array()) return std::unexpected(invalid_type(v, expecting));
    const auto& items = v.as_array();
    if (items.size() != n) return std::unexpected(invalid_length(items.size(), expecting));
    T result{};
    // The first failing element sets status, and the later ones are then skipped.
    Status status;
    meta::for_each_indexed(result, [&](auto index, auto& item) {
      if (status) status = read(items[index], item, options);
    });
    if (status) out = std::move(result);
    return status;
  } else if constexpr (meta::Described<T>) {
    return detail::read_described(v, out, meta::info<T>(), options);
  } else {
    static_assert(detail::dependent_false_v<T>, "this type has no JSON form: describe it");
  }
}

// A non-finite real becomes null without notice here. A caller that must know has to use a Writer
// of its own and ask wrote_non_finite before taking the text.
template <class T>
std::string to_string(const T& value) {
  Writer w;
  write(w, value);
  return std::move(w).take();
}

// T must be default-constructible, because reading fills an existing object.
template <class T>
Result<T> from_value(const Value& v, const ReadOptions& options = {}) {
  T result{};
  auto status = read(v, result, options);
  if (!status) return std::unexpected(std::move(status.error()));
  return result;
}

// The strict reader of a whole document: repeated keys are kept so a repeated field fails.
template <class T>
Result<T> from_text(std::string_view text, const ReadOptions& options = {}) {
  // The default of LastWins would drop repeated members before read_members could see them.
  // max_depth keeps its default, which also bounds how deep the recursion of read can go.
  auto parsed = parse(text, ParseOptions{.duplicates = DuplicateKeys::Keep});
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return from_value<T>(*parsed, options);
}

}  // namespace qv_config::json
