#pragma once

// The JSON layer of the configuration library: a value tree that keeps what the strict readers
// need to see (number forms, member order, repeated keys), a compact writer with the number
// rules of the written records, and the error texts every reader shares. The parser behind it
// stays in the library's sources so that the records' headers never pull it in.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qv_config/error.hpp"

namespace qv_config::json {

class Value {
 public:
  // The order is the order of the alternatives of the storage below.
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Real, String, Array, Object };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  // Members in document order; a parse that keeps repeated keys keeps each of them.
  using Object = std::vector<Member>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) {
    if constexpr (std::signed_integral<I>) {
      if (i < 0) {
        data_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    data_ = static_cast<std::uint64_t>(i);
  }
  Value(double d) : data_(d) {}
  Value(float f) : data_(static_cast<double>(f)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  static Value array(std::initializer_list<Value> items) { return Value(Array(items)); }
  static Value object(std::initializer_list<Member> members) { return Value(Object(members)); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const {
    return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Real;
  }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors of one form; calling one on a value of another form is a programming error.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_real() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Any of the three number forms as a 64-bit real; nothing for other values.
  std::optional<double> number() const;

  // The last member with this key; nothing when this is not an object or lacks the key.
  const Value* find(std::string_view key) const;
  // Lookup for readers that do not tell an absent member from a null one.
  const Value& operator[](std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>
      data_;
};

enum class DuplicateKeys {
  // Every member stays, in document order: for readers that must reject a repeated field.
  Keep,
  // A repeated key keeps its first position and its last value.
  LastWins,
};

struct ParseOptions {
  DuplicateKeys duplicates = DuplicateKeys::LastWins;
  // Nesting deeper than this is refused rather than risking the stack of every recursive reader.
  std::size_t max_depth = 128;
};

// Exactly one JSON value, optionally surrounded by JSON whitespace and nothing else (no byte-order
// mark, no comments). Errors name the line and column.
Result<Value> parse(std::string_view text, ParseOptions options = {});

// A value parsed with DuplicateKeys::Keep made as DuplicateKeys::LastWins would have made it, in
// every object at any depth: for readers that take the last of repeated keys.
void keep_last_of_repeated_keys(Value& value);

// Compact text of a value (no whitespace), numbers by the writer's rules.
std::string dump(const Value& value);

// Shortest decimal text that reads back as the same value of that width; whole numbers get
// ".0"; decimal exponents outside -5..15 (64-bit) or -6..12 (32-bit) use the "1.5e20" form. Not
// for non-finite values.
std::string real_text(float value);
std::string real_text(double value);

// Decimal real syntax of configuration texts: optional sign, digits with optional fraction and
// exponent, or inf, infinity, nan in any letter case. Nothing else, no surrounding spaces.
// Magnitudes beyond the range become infinite, tiny ones zero.
std::optional<float> parse_f32(std::string_view text);
std::optional<double> parse_f64(std::string_view text);

class Writer {
 public:
  void begin_object();
  void end_object();
  void key(std::string_view name);
  void begin_array();
  void end_array();
  void null();
  void boolean(bool b);
  // Non-finite reals are written as null.
  void number(float f);
  void number(double d);
  void integer(std::int64_t i);
  void unsigned_integer(std::uint64_t u);
  void string(std::string_view s);
  void value(const Value& v);

  const std::string& text() const& { return out_; }
  std::string take() && { return std::move(out_); }
  // Whether a non-finite real was written (as null): the text then does not read back as the
  // record it was written from.
  bool wrote_non_finite() const { return wrote_non_finite_; }

 private:
  void before_value();
  void append_string(std::string_view s);

  std::string out_;
  // One entry per open container: whether it still has no element.
  std::vector<bool> empty_;
  bool after_key_ = false;
  bool wrote_non_finite_ = false;
};

// The error texts shared by every reader.
std::string describe(const Value& found);
Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected);

}  // namespace qv_config::json
