#pragma once

// Run-time reflection: type information per type, values reached through type-erased views
// (Ref, Mut) and owned through Box, dynamic values that stand for a type, and the operations
// every reflected value offers (fields by name and index, variants, apply, equality, hash,
// debug text, dynamic copy, clone, replace). Types take part through reflection.hpp.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine::reflect {

enum class Kind : std::uint8_t { Struct, TupleStruct, Tuple, List, Array, Enum, Opaque };
enum class VariantKind : std::uint8_t { Unit, Tuple, Struct };

std::string_view to_string(Kind kind);
std::string_view to_string(VariantKind kind);

struct TypeInfo;
// Field types are reached lazily so that a type may hold itself through a list.
using TypeInfoFn = const TypeInfo& (*)();

struct NamedField {
  std::string name;  // empty for the unnamed fields of tuples and tuple variants
  TypeInfoFn type;
};

struct VariantInfo {
  std::string name;
  VariantKind kind;
  std::vector<NamedField> fields;
};

struct GenericParam {
  std::string name;
  TypeInfoFn type;
};

// One per type, built on first use and kept for the life of the process.
struct TypeInfo {
  Kind kind = Kind::Opaque;
  std::string type_path;
  std::string short_path;
  std::string ident;
  std::string module_path;
  std::string crate_name;
  std::vector<NamedField> fields;      // struct, tuple struct, tuple
  std::vector<VariantInfo> variants;   // enum
  TypeInfoFn item = nullptr;           // list, array
  std::size_t length = 0;              // array
  std::vector<GenericParam> generics;

  std::optional<std::size_t> field_index(std::string_view name) const;
  const VariantInfo* variant(std::string_view name) const;
};

// The failures of applying one value onto another.
struct MismatchedKinds {
  Kind from_kind;
  Kind to_kind;
  bool operator==(const MismatchedKinds&) const = default;
};
struct MissingEnumField {
  std::string variant_name;
  std::string field_name;
  bool operator==(const MissingEnumField&) const = default;
};
struct MismatchedTypes {
  std::string from_type;
  std::string to_type;
  bool operator==(const MismatchedTypes&) const = default;
};
struct DifferentSize {
  std::size_t from_size;
  std::size_t to_size;
  bool operator==(const DifferentSize&) const = default;
};
struct UnknownVariant {
  std::string enum_name;
  std::string variant_name;
  bool operator==(const UnknownVariant&) const = default;
};
using ApplyError =
    std::variant<MismatchedKinds, MissingEnumField, MismatchedTypes, DifferentSize, UnknownVariant>;
std::string to_string(const ApplyError& error);
using ApplyResult = std::expected<void, ApplyError>;

// The failures of a clone.
struct FailedDowncast {
  std::string expected;
  std::string received;
  bool operator==(const FailedDowncast&) const = default;
};
struct FieldNotCloneable {
  std::string field;
  std::string variant;  // empty unless the field belongs to a variant
  std::string container_type_path;
  bool operator==(const FieldNotCloneable&) const = default;
};
struct NotCloneable {
  std::string type_path;
  bool operator==(const NotCloneable&) const = default;
};
using CloneError = std::variant<FailedDowncast, FieldNotCloneable, NotCloneable>;
std::string to_string(const CloneError& error);

class Ref;
class Mut;
class Box;

// The operations of one type. Concrete types get theirs from reflection.hpp; the dynamic
// values below have their own.
struct Ops {
  // Identity of the concrete type (its TypeInfo for concrete types, the Ops for dynamic ones).
  const void* type_key;
  bool is_dynamic;
  // The type a value stands for: its own for concrete values, the represented one (or none)
  // for dynamic values.
  const TypeInfo* (*info)(const void* self);
  std::string_view (*type_path)(const void* self);
  Kind (*kind)(const void* self);

  // Fields of a struct, tuple struct or tuple, of the current variant of an enum, elements of a
  // list or array.
  std::size_t (*field_count)(const void* self);
  bool (*field)(const void* self, std::size_t index, Ref& out);
  bool (*field_mut)(void* self, std::size_t index, Mut& out);
  std::optional<std::string_view> (*name_at)(const void* self, std::size_t index);

  // Enums: the current variant.
  std::string_view (*variant_name)(const void* self);
  std::size_t (*variant_index)(const void* self);
  VariantKind (*variant_kind)(const void* self);

  // Lists: appends an element built from a value; false when it does not build.
  bool (*push)(void* self, const Ref& value);

  Box (*clone_value)(const void* self);
  ApplyResult (*try_apply)(void* self, const Ref& value);
  std::optional<bool> (*partial_eq)(const void* self, const Ref& value);
  std::optional<std::uint64_t> (*hash)(const void* self);
  void (*debug)(const void* self, std::string& out);
  std::expected<Box, CloneError> (*clone)(const void* self);
  // Moves the boxed value in when it is of this exact type.
  bool (*set)(void* self, Box& value);
  void (*destroy)(void* self);
};

template <class T>
const Ops& ops_of();

class Ref {
 public:
  Ref() = default;
  Ref(const Ops* ops, const void* data) : ops_(ops), data_(data) {}
  template <class T>
  static Ref of(const T& value) {
    return Ref(&ops_of<T>(), &value);
  }

  const Ops* ops() const { return ops_; }
  const void* data() const { return data_; }

  Kind kind() const { return ops_->kind(data_); }
  const TypeInfo* type_info() const { return ops_->info(data_); }
  std::string_view type_path() const { return ops_->type_path(data_); }
  bool is_dynamic() const { return ops_->is_dynamic; }

  std::size_t field_count() const { return ops_->field_count(data_); }
  std::optional<Ref> field(std::size_t index) const;
  std::optional<Ref> field(std::string_view name) const;
  std::optional<std::string_view> name_at(std::size_t index) const {
    return ops_->name_at(data_, index);
  }
  std::optional<std::size_t> index_of(std::string_view name) const;

  std::string_view variant_name() const { return ops_->variant_name(data_); }
  std::size_t variant_index() const { return ops_->variant_index(data_); }
  VariantKind variant_kind() const { return ops_->variant_kind(data_); }
  std::string variant_path() const;

  Box clone_value() const;
  std::optional<bool> partial_eq(const Ref& other) const { return ops_->partial_eq(data_, other); }
  std::optional<std::uint64_t> hash() const { return ops_->hash(data_); }
  std::string debug() const;
  std::expected<Box, CloneError> clone() const;

  // The fields in declaration order (the elements of a list), for range-for.
  class FieldRange;
  FieldRange fields() const;

  template <class T>
  bool is() const {
    return ops_->type_key == ops_of<T>().type_key;
  }
  template <class T>
  const T* downcast() const {
    return is<T>() ? static_cast<const T*>(data_) : nullptr;
  }

 private:
  const Ops* ops_ = nullptr;
  const void* data_ = nullptr;
};

class Ref::FieldRange {
 public:
  class iterator {
   public:
    iterator(const Ref* owner, std::size_t index) : owner_(owner), index_(index) {}
    Ref operator*() const { return *owner_->field(index_); }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const Ref* owner_;
    std::size_t index_;
  };

  explicit FieldRange(Ref owner) : owner_(owner) {}
  iterator begin() const { return iterator(&owner_, 0); }
  iterator end() const { return iterator(&owner_, owner_.field_count()); }

 private:
  Ref owner_;
};

inline Ref::FieldRange Ref::fields() const { return FieldRange(*this); }

class Mut {
 public:
  Mut() = default;
  Mut(const Ops* ops, void* data) : ops_(ops), data_(data) {}
  template <class T>
  static Mut of(T& value) {
    return Mut(&ops_of<T>(), &value);
  }

  operator Ref() const { return Ref(ops_, data_); }
  Ref as_ref() const { return Ref(ops_, data_); }
  void* data() const { return data_; }
  const Ops* ops() const { return ops_; }

  std::optional<Mut> field(std::size_t index) const;
  std::optional<Mut> field(std::string_view name) const;

  ApplyResult try_apply(const Ref& value) const { return ops_->try_apply(data_, value); }
  // For values the program made itself: a failure is a broken invariant and ends the program.
  void apply(const Ref& value) const;
  // Moves the boxed value in when it is of this value's exact type; otherwise hands it back.
  std::expected<void, Box> set(Box value) const;
  bool push(const Ref& value) const { return ops_->push(data_, value); }

  template <class T>
  T* downcast() const {
    return as_ref().is<T>() ? static_cast<T*>(data_) : nullptr;
  }

 private:
  const Ops* ops_ = nullptr;
  void* data_ = nullptr;
};

// An owned reflected value of any type.
class Box {
 public:
  Box() = default;
  template <class T>
  static Box make(T value) {
    static_assert(!std::is_same_v<T, Box>, "a box holds values, not boxes");
    return Box(&ops_of<T>(), new T(std::move(value)));
  }
  Box(const Ops* ops, void* data) : ops_(ops), data_(data) {}
  Box(Box&& other) noexcept : ops_(other.ops_), data_(std::exchange(other.data_, nullptr)) {}
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      reset();
      ops_ = other.ops_;
      data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box() { reset(); }

  explicit operator bool() const { return data_ != nullptr; }
  Ref ref() const { return Ref(ops_, data_); }
  Mut mut() { return Mut(ops_, data_); }
  const Ops* ops() const { return ops_; }
  void* data() const { return data_; }

  // Takes the value out when it is a T.
  template <class T>
  std::optional<T> take() {
    if (!data_ || !ref().is<T>()) return std::nullopt;
    std::optional<T> out(std::move(*static_cast<T*>(data_)));
    reset();
    return out;
  }

 private:
  void reset() {
    if (data_) ops_->destroy(data_);
    data_ = nullptr;
  }

  const Ops* ops_ = nullptr;
  void* data_ = nullptr;
};

// Fields of a dynamic struct or struct variant, in order, each under its name.
struct DynamicField {
  std::string name;
  Box value;
};

class DynamicStruct {
 public:
  explicit DynamicStruct(const TypeInfo* represented = nullptr) : represented_(represented) {}
  DynamicStruct(DynamicStruct&&) = default;
  DynamicStruct& operator=(DynamicStruct&&) = default;

  const TypeInfo* represented() const { return represented_; }
  void set_represented(const TypeInfo* info) { represented_ = info; }
  // Replaces a field of that name, or appends it.
  void insert(std::string name, Box value);
  template <class T>
  void insert(std::string name, T value) {
    insert(std::move(name), Box::make(std::move(value)));
  }
  std::vector<DynamicField>& fields() { return fields_; }
  const std::vector<DynamicField>& fields() const { return fields_; }

 private:
  const TypeInfo* represented_;
  std::vector<DynamicField> fields_;
};

// A tuple, a tuple struct (when it stands for one) or a list, by the kind it is made with.
class DynamicSequence {
 public:
  explicit DynamicSequence(Kind kind, const TypeInfo* represented = nullptr)
      : kind_(kind), represented_(represented) {}
  DynamicSequence(DynamicSequence&&) = default;
  DynamicSequence& operator=(DynamicSequence&&) = default;

  Kind kind() const { return kind_; }
  const TypeInfo* represented() const { return represented_; }
  void set_represented(const TypeInfo* info) { represented_ = info; }
  void push(Box value) { items_.push_back(std::move(value)); }
  template <class T>
  void push(T value) {
    push(Box::make(std::move(value)));
  }
  std::vector<Box>& items() { return items_; }
  const std::vector<Box>& items() const { return items_; }

 private:
  Kind kind_;
  const TypeInfo* represented_;
  std::vector<Box> items_;
};

class DynamicEnum {
 public:
  DynamicEnum(std::string variant_name, std::size_t variant_index, VariantKind kind,
              const TypeInfo* represented = nullptr)
      : represented_(represented),
        variant_name_(std::move(variant_name)),
        variant_index_(variant_index),
        variant_kind_(kind) {}
  DynamicEnum(DynamicEnum&&) = default;
  DynamicEnum& operator=(DynamicEnum&&) = default;

  static DynamicEnum unit(std::string name, std::size_t index = 0) {
    return DynamicEnum(std::move(name), index, VariantKind::Unit);
  }

  const TypeInfo* represented() const { return represented_; }
  void set_represented(const TypeInfo* info) { represented_ = info; }
  const std::string& variant_name() const { return variant_name_; }
  std::size_t variant_index() const { return variant_index_; }
  VariantKind variant_kind() const { return variant_kind_; }
  // Unnamed fields for a tuple variant, named ones for a struct variant.
  void push(Box value, std::string name = {}) {
    fields_.push_back(DynamicField{std::move(name), std::move(value)});
  }
  template <class T>
  void push(T value, std::string name = {}) {
    push(Box::make(std::move(value)), std::move(name));
  }
  std::vector<DynamicField>& fields() { return fields_; }
  const std::vector<DynamicField>& fields() const { return fields_; }

 private:
  const TypeInfo* represented_;
  std::string variant_name_;
  std::size_t variant_index_;
  VariantKind variant_kind_;
  std::vector<DynamicField> fields_;
};

template <>
const Ops& ops_of<DynamicStruct>();
template <>
const Ops& ops_of<DynamicSequence>();
template <>
const Ops& ops_of<DynamicEnum>();

// The shared algorithms, for the reflection of concrete types.
namespace algo {

ApplyResult apply_struct(const Mut& self, const Ref& value);
ApplyResult apply_tuple_like(const Mut& self, const Ref& value, Kind kind);
ApplyResult apply_list(const Mut& self, const Ref& value);
ApplyResult apply_array(const Mut& self, const Ref& value);
// Same variant: the value's fields onto the current ones. Other variants are the type's own.
ApplyResult apply_same_variant(const Mut& self, const Ref& value);

std::optional<bool> eq_struct(const Ref& self, const Ref& value);
std::optional<bool> eq_sequence(const Ref& self, const Ref& value, Kind kind);
std::optional<bool> eq_enum(const Ref& self, const Ref& value);

std::optional<std::uint64_t> hash_enum(const Ref& self);
std::optional<std::uint64_t> hash_sequence(const Ref& self);
std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t seed = 0);

void debug(const Ref& self, std::string& out);

Box dynamic_copy(const Ref& self);

}  // namespace algo

}  // namespace engine::reflect
