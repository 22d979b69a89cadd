/*
 * Lets generic code patch, compare, hash, copy and print values whose C++ type it does not know. A
 * Ref or Mut pairs a data pointer with a table of operations and forwards to it, while the algo
 * functions walk fields through those same methods and so recurse into nested values. The three
 * dynamic containers get their tables at the end: a shared base supplies the common entries, each
 * container replaces some, and many of these lead back into algo. Applying works field by field
 * without rollback, so an error can leave earlier fields already changed.
 */
#include <cstdio>
#include <cstdlib>

#include "engine/reflect/reflection.hpp"

namespace engine::reflect {

std::string_view to_string(Kind kind) {
  switch (kind) {
    case Kind::Struct: return "struct";
    case Kind::TupleStruct: return "tuple struct";
    case Kind::Tuple: return "tuple";
    case Kind::List: return "list";
    case Kind::Array: return "array";
    case Kind::Enum: return "enum";
    case Kind::Opaque: return "opaque";
  }
  // Only a Kind value outside the cases above gets here; the return keeps the result defined for
  // it.
  return "value";
}

std::string_view to_string(VariantKind kind) {
  switch (kind) {
    case VariantKind::Unit: return "unit";
    case VariantKind::Tuple: return "tuple";
    case VariantKind::Struct: return "struct";
  }
  return "variant";
}

// std::visit needs an overload for every alternative of ApplyError, so a new error type without
// one here stops the build instead of printing nothing.
std::string to_string(const ApplyError& error) {
  struct Visitor {
    std::string operator()(const MismatchedKinds& e) const {
      return "cannot apply a " + std::string(to_string(e.from_kind)) + " value to a " +
             std::string(to_string(e.to_kind));
    }
    std::string operator()(const MissingEnumField& e) const {
      return "the value of variant `" + e.variant_name + "` lacks its field `" + e.field_name + "`";
    }
    std::string operator()(const MismatchedTypes& e) const {
      return "cannot apply a value of type `" + e.from_type + "` to type `" + e.to_type + "`";
    }
    std::string operator()(const DifferentSize& e) const {
      return "cannot apply " + std::to_string(e.from_size) + " elements to " +
             std::to_string(e.to_size);
    }
    std::string operator()(const UnknownVariant& e) const {
      return "variant `" + e.variant_name + "` does not exist on enum `" + e.enum_name + "`";
    }
  };
  return std::visit(Visitor{}, error);
}

std::string to_string(const CloneError& error) {
  struct Visitor {
    std::string operator()(const FailedDowncast& e) const {
      return "a clone of type `" + e.received + "` came back where `" + e.expected + "` was expected";
    }
    std::string operator()(const FieldNotCloneable& e) const {
      // An error that names no variant drops that part, so the message reads "field `x` of `T`"
      // with no gap.
      std::string where = e.variant.empty() ? "" : " of variant `" + e.variant + "`";
      return "field `" + e.field + "`" + where + " of `" + e.container_type_path +
             "` takes no part in reflection and cannot be cloned";
    }
    std::string operator()(const NotCloneable& e) const {
      return "values of type `" + e.type_path + "` cannot be cloned";
    }
  };
  return std::visit(Visitor{}, error);
}

// Unnamed fields are skipped, so looking up an empty name finds nothing rather than the first
// unnamed field.
std::optional<std::size_t> TypeInfo::field_index(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].name.empty() && fields[i].name == name) return i;
  }
  return std::nullopt;
}

// The pointer leads into `variants` itself; it is good only while this TypeInfo lives and that
// vector is not changed.
const VariantInfo* TypeInfo::variant(std::string_view name) const {
  for (const auto& v : variants) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

// The operation fills `out` and reports whether it could; on false the unfilled Ref is dropped and
// the caller sees nullopt.
std::optional<Ref> Ref::field(std::size_t index) const {
  Ref out;
  if (!ops_->field(data_, index, out)) return std::nullopt;
  return out;
}

// A linear search that asks for each name in turn and returns the first match. Lookup by name
// costs one pass over the fields, so matching two structs by name grows with the product of their
// field counts.
std::optional<std::size_t> Ref::index_of(std::string_view name) const {
  const std::size_t n = field_count();
  for (std::size_t i = 0; i < n; ++i) {
    auto candidate = name_at(i);
    if (candidate && *candidate == name) return i;
  }
  return std::nullopt;
}

std::optional<Ref> Ref::field(std::string_view name) const {
  auto index = index_of(name);
  if (!index) return std::nullopt;
  return field(*index);
}

std::string Ref::variant_path() const { return std::string(type_path()) + "::" + std::string(variant_name()); }

Box Ref::clone_value() const { return ops_->clone_value(data_); }

std::string Ref::debug() const {
  std::string out;
  ops_->debug(data_, out);
  return out;
}

std::expected<Box, CloneError> Ref::clone() const { return ops_->clone(data_); }

std::optional<Mut> Mut::field(std::size_t index) const {
  Mut out;
  if (!ops_->field_mut(data_, index, out)) return std::nullopt;
  return out;
}

// The name is resolved through the read-only view and only the index goes to the mutable access,
// so both views agree on which field a name means.
std::optional<Mut> Mut::field(std::string_view name) const {
  auto index = as_ref().index_of(name);
  if (!index) return std::nullopt;
  return field(*index);
}

// Ends the process when the value does not fit. Use try_apply wherever a mismatch is possible and
// should be handled.
void Mut::apply(const Ref& value) const {
  auto result = try_apply(value);
  if (!result) detail::broken_invariant("failed to apply a reflected value: " + to_string(result.error()));
}

// The operation takes the box by reference and empties it only when it accepts the type. On
// refusal the box goes back to the caller as the error.
std::expected<void, Box> Mut::set(Box value) const {
  if (ops_->set(data_, value)) return {};
  return std::unexpected(std::move(value));
}

namespace detail {

// Does not return: abort ends the process without unwinding, so no destructors run on the way out.
void broken_invariant(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// Builds the naming part of a TypeInfo; fields, variants and the like are left for the caller.
// Module "game::bag", ident "Slot" and one parameter with path "game::Item" and short path "Item"
// give type_path "game::bag::Slot<game::Item>", short_path "Slot<Item>" and crate_name "game".
TypeInfo named_info(Kind kind, std::string_view module, std::string_view ident,
                    const std::vector<GenericParam>& generics) {
  TypeInfo t;
  t.kind = kind;
  t.ident = std::string(ident);
  t.module_path = std::string(module);
  // Without a "::" find returns npos and substr keeps the whole module, so "game" is its own crate
  // name.
  t.crate_name = std::string(module.substr(0, module.find("::")));
  // An empty module adds no separator; otherwise the path would start with "::".
  t.type_path = t.module_path.empty() ? t.ident : t.module_path + "::" + t.ident;
  t.short_path = t.ident;
  if (!generics.empty()) {
    std::string full = "<";
    std::string brief = "<";
    for (std::size_t i = 0; i < generics.size(); ++i) {
      if (i) {
        full += ", ";
        brief += ", ";
      }
      full += generics[i].type().type_path;
      brief += generics[i].type().short_path;
    }
    t.type_path += full + ">";
    t.short_path += brief + ">";
  }
  t.generics = generics;
  return t;
}

}  // namespace detail

const Registration* TypeRegistry::get(const TypeInfo& info) const {
  auto it = by_info_.find(&info);
  return it == by_info_.end() ? nullptr : &it->second;
}

// Goes from path to TypeInfo and from there to the registration, so registrations are held in one
// place only.
const Registration* TypeRegistry::get(std::string_view type_path) const {
  auto it = by_path_.find(std::string(type_path));
  return it == by_path_.end() ? nullptr : get(*it->second);
}

// The first registration of a TypeInfo wins; a repeat returns false and changes neither map. The
// registration is copied into the map, not moved, because its info is still read for the path
// entry.
bool TypeRegistry::insert(Registration registration) {
  auto [it, inserted] = by_info_.emplace(registration.info, registration);
  if (inserted) by_path_.emplace(registration.info->type_path, registration.info);
  return inserted;
}

namespace algo {

// Fields are matched by name, so the value may be a partial patch in any order. Applying {b: 2, z:
// 9} to {a: 1, b: 0} gives {a: 1, b: 2}: `a` is untouched and the unknown `z` is ignored.
ApplyResult apply_struct(const Mut& self, const Ref& value) {
  if (value.kind() != Kind::Struct) return std::unexpected(MismatchedKinds{value.kind(), Kind::Struct});
  const std::size_t n = value.field_count();
  for (std::size_t i = 0; i < n; ++i) {
    auto name = value.name_at(i);
    if (!name) continue;
    auto target = self.field(*name);
    if (!target) continue;
    auto result = target->try_apply(*value.field(i));
    // The first failure ends the walk; fields applied before it keep their new values.
    if (!result) return result;
  }
  return {};
}

// Matches by position: surplus elements in the value are ignored and a shorter value leaves the
// tail of self alone. The kind must be exactly the one asked for, so a tuple does not apply to a
// tuple struct.
ApplyResult apply_tuple_like(const Mut& self, const Ref& value, Kind kind) {
  if (value.kind() != kind) return std::unexpected(MismatchedKinds{value.kind(), kind});
  const std::size_t n = value.field_count();
  for (std::size_t i = 0; i < n; ++i) {
    auto target = self.field(i);
    if (!target) continue;
    auto result = target->try_apply(*value.field(i));
    if (!result) return result;
  }
  return {};
}

namespace {

// Names the declared element type for the error message, or the list's own path when no type
// information or element type is known.
std::string item_path(const Ref& list) {
  const TypeInfo* info = list.type_info();
  return info && info->item ? info->item().type_path : std::string(list.type_path());
}

}  // namespace

// Overwrites the elements both sides have and pushes the rest; it never shortens self. [9] applied
// to [1, 2, 3] gives [9, 2, 3], and [9, 8, 7] applied to [1] gives [9, 8, 7].
ApplyResult apply_list(const Mut& self, const Ref& value) {
  if (value.kind() != Kind::List) return std::unexpected(MismatchedKinds{value.kind(), Kind::List});
  const std::size_t n = value.field_count();
  const std::size_t have = self.as_ref().field_count();
  for (std::size_t i = 0; i < n; ++i) {
    Ref item = *value.field(i);
    if (i < have) {
      auto result = self.field(i)->try_apply(item);
      if (!result) return result;
    } else if (!self.push(item)) {
      // An element that does not build may come from outside data: an error, not an abort.
      return std::unexpected(MismatchedTypes{std::string(item.type_path()), item_path(self.as_ref())});
    }
  }
  return {};
}

// A list is accepted as well as an array, since the length is checked here anyway. That check
// comes before any element is touched, so a DifferentSize error from it leaves self as it was.
ApplyResult apply_array(const Mut& self, const Ref& value) {
  if (value.kind() != Kind::Array && value.kind() != Kind::List) {
    return std::unexpected(MismatchedKinds{value.kind(), Kind::Array});
  }
  const std::size_t n = value.field_count();
  const std::size_t have = self.as_ref().field_count();
  if (n != have) return std::unexpected(DifferentSize{n, have});
  for (std::size_t i = 0; i < n; ++i) {
    auto result = self.field(i)->try_apply(*value.field(i));
    if (!result) return result;
  }
  return {};
}

// The caller must have found the variants equal first; nothing here checks that. Struct variants
// match by name and others by position, and a field without a counterpart is skipped.
ApplyResult apply_same_variant(const Mut& self, const Ref& value) {
  const bool by_name = self.as_ref().variant_kind() == VariantKind::Struct;
  const std::size_t n = value.field_count();
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<Mut> target;
    if (by_name) {
      auto name = value.name_at(i);
      if (name) target = self.field(*name);
    } else {
      target = self.field(i);
    }
    if (!target) continue;
    auto result = target->try_apply(*value.field(i));
    if (!result) return result;
  }
  return {};
}

// Three answers are possible: true, false, or nullopt when some field cannot be compared. Fields
// are looked up by name, so {a: 1, b: 2} equals {b: 2, a: 1}.
std::optional<bool> eq_struct(const Ref& self, const Ref& value) {
  if (value.kind() != Kind::Struct || value.field_count() != self.field_count()) return false;
  const std::size_t n = value.field_count();
  for (std::size_t i = 0; i < n; ++i) {
    auto name = value.name_at(i);
    if (!name) return false;
    auto mine = self.field(*name);
    if (!mine) return false;
    auto eq = mine->partial_eq(*value.field(i));
    // The first field that is not equal decides. A false found early hides a later field that
    // would have answered nullopt.
    if (!eq || !*eq) return eq;
  }
  return true;
}

// The kinds must agree exactly: a list is never equal to an array here, although apply_array
// accepts a list.
std::optional<bool> eq_sequence(const Ref& self, const Ref& value, Kind kind) {
  if (value.kind() != kind || value.field_count() != self.field_count()) return false;
  const std::size_t n = value.field_count();
  for (std::size_t i = 0; i < n; ++i) {
    auto eq = self.field(i)->partial_eq(*value.field(i));
    if (!eq || !*eq) return eq;
  }
  return true;
}

// Compares variant name and kind but not the type path, so a DynamicEnum can equal a value of a
// concrete enum type.
std::optional<bool> eq_enum(const Ref& self, const Ref& value) {
  if (value.kind() != Kind::Enum || value.variant_name() != self.variant_name() ||
      value.variant_kind() != self.variant_kind()) {
    return false;
  }
  const bool by_name = self.variant_kind() == VariantKind::Struct;
  const std::size_t n = self.field_count();
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<Ref> theirs;
    if (by_name) {
      auto name = self.name_at(i);
      if (name) theirs = value.field(*name);
    } else {
      theirs = value.field(i);
    }
    if (!theirs) return false;
    auto eq = self.field(i)->partial_eq(*theirs);
    if (!eq || !*eq) return eq;
  }
  return true;
}

// FNV-1a: each byte is xored in before the multiply, which makes the result depend on byte order.
// The seed changes the starting state, so one hash can be fed into the next, as hash_enum does
// with the type path and the variant name.
std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

namespace {

// Shifted copies of the running hash are mixed in, so the order of the fields matters. Unsigned
// arithmetic wraps, so overflow here is well defined.
std::uint64_t combine(std::uint64_t h, std::uint64_t v) {
  return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

}  // namespace

// One field without a hash leaves the whole enum without one. The type path is part of the hash,
// so compare results only between values with the same path.
std::optional<std::uint64_t> hash_enum(const Ref& self) {
  std::uint64_t h = hash_bytes(self.variant_name(), hash_bytes(self.type_path()));
  const std::size_t n = self.field_count();
  for (std::size_t i = 0; i < n; ++i) {
    auto fh = self.field(i)->hash();
    if (!fh) return std::nullopt;
    h = combine(h, *fh);
  }
  return h;
}

// Starts from the type path alone, which is also the full hash of an empty sequence.
std::optional<std::uint64_t> hash_sequence(const Ref& self) {
  std::uint64_t h = hash_bytes(self.type_path());
  const std::size_t n = self.field_count();
  for (std::size_t i = 0; i < n; ++i) {
    auto fh = self.field(i)->hash();
    if (!fh) return std::nullopt;
    h = combine(h, *fh);
  }
  return h;
}

namespace {

// Writes into the caller's string so that nested values append to one buffer. A field with no name
// shows as "?".
void debug_fields(const Ref& self, std::string& out, bool named, const char* open, const char* close) {
  out += open;
  const std::size_t n = self.field_count();
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    if (named) {
      out += self.name_at(i).value_or("?");
      out += ": ";
    }
    debug(*self.field(i), out);
  }
  out += close;
}

}  // namespace

void debug(const Ref& self, std::string& out) {
  switch (self.kind()) {
    case Kind::Struct:
      out += self.type_path();
      // The opening text already ends in a space, so an empty struct closes with a bare brace: "P
      // { }", against "P { x: 1 }".
      return debug_fields(self, out, true, " { ", self.field_count() ? " }" : "}");
    case Kind::TupleStruct:
      out += self.type_path();
      return debug_fields(self, out, false, "(", ")");
    case Kind::Tuple:
      return debug_fields(self, out, false, "(", ")");
    case Kind::List:
    case Kind::Array:
      return debug_fields(self, out, false, "[", "]");
    case Kind::Enum:
      // Only the variant name is printed, not the enum's type; a unit variant stops there.
      out += self.variant_name();
      if (self.variant_kind() == VariantKind::Tuple) return debug_fields(self, out, false, "(", ")");
      if (self.variant_kind() == VariantKind::Struct) return debug_fields(self, out, true, " { ", " }");
      return;
    // Opaque values print through their own operation. An operation that calls this function must
    // therefore not report Opaque, or the two would call each other without end.
    case Kind::Opaque:
      self.ops()->debug(self.data(), out);
      return;
  }
}

// Rebuilds the value as a dynamic container whose fields are copies made by clone_value. The type
// information goes along, so the copy still reports the path of the type it stands for.
Box dynamic_copy(const Ref& self) {
  const std::size_t n = self.field_count();
  switch (self.kind()) {
    case Kind::Struct: {
      DynamicStruct copy(self.type_info());
      for (std::size_t i = 0; i < n; ++i) {
        copy.fields().push_back(DynamicField{std::string(self.name_at(i).value_or("")),
                                             self.field(i)->clone_value()});
      }
      return Box::make(std::move(copy));
    }
    case Kind::TupleStruct:
    case Kind::Tuple:
    case Kind::List:
    case Kind::Array: {
      DynamicSequence copy(self.kind(), self.type_info());
      for (std::size_t i = 0; i < n; ++i) copy.push(self.field(i)->clone_value());
      return Box::make(std::move(copy));
    }
    case Kind::Enum: {
      DynamicEnum copy(std::string(self.variant_name()), self.variant_index(), self.variant_kind(),
                       self.type_info());
      const bool named = self.variant_kind() == VariantKind::Struct;
      for (std::size_t i = 0; i < n; ++i) {
        copy.push(self.field(i)->clone_value(), named ? std::string(self.name_at(i).value_or("")) : "");
      }
      return Box::make(std::move(copy));
    }
    case Kind::Opaque:
      break;
  }
  // An opaque value has no fields to take apart and needs a real clone. If that fails, the error
  // is dropped and the caller gets an empty box.
  auto cloned = self.clone();
  return cloned ? std::move(*cloned) : Box();
}

}  // namespace algo

// The dynamic values' own operations.
namespace {

// The view points into the TypeInfo's string, so the TypeInfo must outlive it.
std::string_view represented_path(const TypeInfo* info, std::string_view fallback) {
  return info ? std::string_view(info->type_path) : fallback;
}

// What a dynamic value reads as, and the path it shows while it stands for no concrete type.
Kind kind_of(const DynamicStruct&) { return Kind::Struct; }
Kind kind_of(const DynamicSequence& self) { return self.kind(); }
Kind kind_of(const DynamicEnum&) { return Kind::Enum; }

std::string_view unrepresented_path(const DynamicStruct&) { return "DynamicStruct"; }
std::string_view unrepresented_path(const DynamicSequence& self) {
  return self.kind() == Kind::List          ? "DynamicList"
         : self.kind() == Kind::TupleStruct ? "DynamicTupleStruct"
         : self.kind() == Kind::Array       ? "DynamicArray"
                                            : "DynamicTuple";
}
std::string_view unrepresented_path(const DynamicEnum&) { return "DynamicEnum"; }

// Structs and enums keep named fields and sequences bare items, each holding its value in a box;
// index access is the same for all three.
const std::vector<DynamicField>& slots(const DynamicStruct& self) { return self.fields(); }
std::vector<DynamicField>& slots(DynamicStruct& self) { return self.fields(); }
const std::vector<DynamicField>& slots(const DynamicEnum& self) { return self.fields(); }
std::vector<DynamicField>& slots(DynamicEnum& self) { return self.fields(); }
const std::vector<Box>& slots(const DynamicSequence& self) { return self.items(); }
std::vector<Box>& slots(DynamicSequence& self) { return self.items(); }

// These overloads hide whether a slot is a named field or a bare box, so dynamic_ops_base can
// write one index access for all containers.
const Box& boxed(const DynamicField& field) { return field.value; }
Box& boxed(DynamicField& field) { return field.value; }
const Box& boxed(const Box& item) { return item; }
Box& boxed(Box& item) { return item; }

// Fills the entries the containers share. Names, variants, push and hash start out as "there is
// none" answers, which a container replaces where it has one. try_apply and partial_eq are not set
// here, so every ops_of specialisation must assign both.
template <class D>
Ops dynamic_ops_base() {
  Ops o{};
  o.is_dynamic = true;
  // Each instantiation has its own static, so its address differs for every D and can serve as the
  // type's key.
  static const char identity = 0;
  o.type_key = &identity;
  o.type_path = [](const void* s) {
    const auto& self = *static_cast<const D*>(s);
    return represented_path(self.represented(), unrepresented_path(self));
  };
  o.kind = [](const void* s) { return kind_of(*static_cast<const D*>(s)); };
  o.field_count = [](const void* s) { return slots(*static_cast<const D*>(s)).size(); };
  o.field = [](const void* s, std::size_t i, Ref& out) {
    const auto& items = slots(*static_cast<const D*>(s));
    if (i >= items.size()) return false;
    out = boxed(items[i]).ref();
    return true;
  };
  o.field_mut = [](void* s, std::size_t i, Mut& out) {
    auto& items = slots(*static_cast<D*>(s));
    if (i >= items.size()) return false;
    out = boxed(items[i]).mut();
    return true;
  };
  o.info = [](const void* s) { return static_cast<const D*>(s)->represented(); };
  o.name_at = [](const void*, std::size_t) -> std::optional<std::string_view> { return std::nullopt; };
  o.variant_name = [](const void*) { return std::string_view{}; };
  o.variant_index = [](const void*) { return std::size_t{0}; };
  o.variant_kind = [](const void*) { return VariantKind::Unit; };
  o.push = [](void*, const Ref&) { return false; };
  // ops_of<D>() is called when the lambda runs, after the table is complete. Calling it while the
  // table is being built would re-enter the initialisation of its static.
  o.clone_value = [](const void* s) { return algo::dynamic_copy(Ref(&ops_of<D>(), s)); };
  // DynamicStruct and DynamicSequence keep this answer, so hash_enum also returns nullopt for an
  // enum that holds one of them.
  o.hash = [](const void*) -> std::optional<std::uint64_t> { return std::nullopt; };
  o.debug = [](const void* s, std::string& out) { algo::debug(Ref(&ops_of<D>(), s), out); };
  // Gives the same copy as clone_value: the result is dynamic even when the value represents a
  // concrete type.
  o.clone = [](const void* s) -> std::expected<Box, CloneError> {
    return algo::dynamic_copy(Ref(&ops_of<D>(), s));
  };
  o.set = [](void* s, Box& b) {
    auto v = b.take<D>();
    // A box of another type leaves the target untouched, and Mut::set returns the box to its
    // caller.
    if (!v) return false;
    *static_cast<D*>(s) = std::move(*v);
    return true;
  };
  // The data must have been allocated with new as a D, since this deletes it as one.
  o.destroy = [](void* s) { delete static_cast<D*>(s); };
  return o;
}

}  // namespace

// A known name has its value replaced in place and keeps its index; only a new name is appended.
// Inserting "hp" into {hp, mp} still leaves two fields.
void DynamicStruct::insert(std::string name, Box value) {
  for (auto& f : fields_) {
    if (f.name == name) {
      f.value = std::move(value);
      return;
    }
  }
  fields_.push_back(DynamicField{std::move(name), std::move(value)});
}

// The table is built once, on the first call, and lives until the program ends, so a Ref or Mut
// may keep a pointer to it.
template <>
const Ops& ops_of<DynamicStruct>() {
  static const Ops ops = [] {
    using D = DynamicStruct;
    Ops o = dynamic_ops_base<D>();
    o.name_at = [](const void* s, std::size_t i) -> std::optional<std::string_view> {
      const auto& fields = static_cast<const D*>(s)->fields();
      if (i >= fields.size()) return std::nullopt;
      // The view borrows the field's own string; adding fields can move it, so do not hold the
      // view across an insert.
      return fields[i].name;
    };
    // Unlike apply_struct, names that self lacks are added: {a: 2, b: 3} applied to {a: 1} gives
    // {a: 2, b: 3}.
    o.try_apply = [](void* s, const Ref& value) -> ApplyResult {
      if (value.kind() != Kind::Struct) {
        return std::unexpected(MismatchedKinds{value.kind(), Kind::Struct});
      }
      auto& self = *static_cast<D*>(s);
      const std::size_t n = value.field_count();
      for (std::size_t i = 0; i < n; ++i) {
        std::string name(value.name_at(i).value_or(""));
        Ref item = *value.field(i);
        bool found = false;
        for (auto& f : self.fields()) {
          if (f.name != name) continue;
          found = true;
          auto result = f.value.mut().try_apply(item);
          if (!result) return result;
          break;
        }
        // The item is only borrowed from the value, so a copy is stored for self to own.
        if (!found) self.fields().push_back(DynamicField{std::move(name), item.clone_value()});
      }
      return {};
    };
    o.partial_eq = [](const void* s, const Ref& value) {
      return algo::eq_struct(Ref(&ops_of<D>(), s), value);
    };
    return o;
  }();
  return ops;
}

template <>
const Ops& ops_of<DynamicSequence>() {
  static const Ops ops = [] {
    using D = DynamicSequence;
    Ops o = dynamic_ops_base<D>();
    // Elements have no fixed type, so a copy of whatever arrives is accepted and apply_list never
    // meets a refused push here.
    o.push = [](void* s, const Ref& value) {
      static_cast<D*>(s)->push(value.clone_value());
      return true;
    };
    o.try_apply = [](void* s, const Ref& value) -> ApplyResult {
      Mut self(&ops_of<D>(), s);
      // One class plays several kinds, so the rule is picked at run time: lists grow, arrays
      // demand equal length, tuples ignore what does not line up.
      Kind kind = static_cast<D*>(s)->kind();
      if (kind == Kind::List) return algo::apply_list(self, value);
      if (kind == Kind::Array) return algo::apply_array(self, value);
      return algo::apply_tuple_like(self, value, kind);
    };
    o.partial_eq = [](const void* s, const Ref& value) {
      return algo::eq_sequence(Ref(&ops_of<D>(), s), value, static_cast<const D*>(s)->kind());
    };
    return o;
  }();
  return ops;
}

template <>
const Ops& ops_of<DynamicEnum>() {
  static const Ops ops = [] {
    using D = DynamicEnum;
    Ops o = dynamic_ops_base<D>();
    o.name_at = [](const void* s, std::size_t i) -> std::optional<std::string_view> {
      const auto& self = *static_cast<const D*>(s);
      // Tuple variants are stored with empty names; answering nullopt keeps those from passing as
      // real field names.
      if (self.variant_kind() != VariantKind::Struct || i >= self.fields().size()) return std::nullopt;
      return self.fields()[i].name;
    };
    o.variant_name = [](const void* s) -> std::string_view {
      return static_cast<const D*>(s)->variant_name();
    };
    o.variant_index = [](const void* s) { return static_cast<const D*>(s)->variant_index(); };
    o.variant_kind = [](const void* s) { return static_cast<const D*>(s)->variant_kind(); };
    o.try_apply = [](void* s, const Ref& value) -> ApplyResult {
      if (value.kind() != Kind::Enum) return std::unexpected(MismatchedKinds{value.kind(), Kind::Enum});
      auto& self = *static_cast<D*>(s);
      // The same variant is patched in place, keeping fields the value does not mention. A
      // different one replaces the whole content, since old fields mean nothing to the new
      // variant.
      if (value.variant_name() == self.variant_name()) {
        return algo::apply_same_variant(Mut(&ops_of<D>(), s), value);
      }
      Box copy = value.clone_value();
      // Read before the assignment below overwrites it. Put back afterwards, it keeps self
      // standing for its own type; if self had none, it takes the one the copy carries.
      const TypeInfo* represented = self.represented();
      if (auto* as_enum = copy.mut().downcast<D>()) {
        self = std::move(*as_enum);
        if (represented) self.set_represented(represented);
      }
      return {};
    };
    o.partial_eq = [](const void* s, const Ref& value) {
      return algo::eq_enum(Ref(&ops_of<D>(), s), value);
    };
    o.hash = [](const void* s) { return algo::hash_enum(Ref(&ops_of<D>(), s)); };
    return o;
  }();
  return ops;
}

}  // namespace engine::reflect
