#pragma once

// The error and the value readers shared by every conversion of the web service's documents.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv_config/error.hpp"
#include "qv_config/json.hpp"

namespace qv_config::game_config::compat {

// What a failed conversion reports: `message` is the whole text the user sees; `source` keeps the
// lower error it wraps (a JSON, number or colour parse error) for the log, empty when none.
struct ConversionError {
  std::string message;
  std::string source;

  const std::string& display() const { return message; }
  bool operator==(const ConversionError&) const = default;
};

template <class T>
using Converted = std::expected<T, ConversionError>;

inline std::unexpected<ConversionError> conversion_error(std::string message) {
  return std::unexpected<ConversionError>(ConversionError{std::move(message), {}});
}
inline std::unexpected<ConversionError> conversion_error(std::string message, std::string source) {
  return std::unexpected<ConversionError>(ConversionError{std::move(message), std::move(source)});
}
// A lower error that travels without context.
inline std::unexpected<ConversionError> conversion_error(const Error& source) {
  return std::unexpected<ConversionError>(ConversionError{source.message, {}});
}

// ---- Value readers: a value of another kind reads as absent ----

// Any number form as a 64-bit real.
inline std::optional<double> read_number(const json::Value& v) { return v.number(); }
// A whole number written without sign, fraction or exponent.
inline std::optional<std::uint64_t> read_unsigned(const json::Value& v) {
  if (v.kind() != json::Value::Kind::Unsigned) return std::nullopt;
  return v.as_unsigned();
}
// A whole number written without fraction or exponent that fits 64 signed bits.
std::optional<std::int64_t> read_signed(const json::Value& v);
inline const std::string* read_text(const json::Value& v) {
  return v.is_string() ? &v.as_string() : nullptr;
}
// JSON true or false; anything else is false.
inline bool read_boolean(const json::Value& v) { return v.is_bool() && v.as_bool(); }

// A decimal real written as a text: `missing` when the value is no text, `unparsable` (over the
// number parser's error) when the text is no decimal real.
Converted<float> read_decimal_f32(const json::Value& v, std::string_view missing,
                                  std::string_view unparsable);
Converted<double> read_decimal_f64(const json::Value& v, std::string_view missing,
                                   std::string_view unparsable);

// Required values: present with the right kind, else the message.
Converted<double> require_number(const json::Value& v, std::string_view message);
Converted<std::uint64_t> require_unsigned(const json::Value& v, std::string_view message);
Converted<bool> require_boolean(const json::Value& v, std::string_view message);
Converted<std::string> require_text(const json::Value& v, std::string_view message);

// Low 32 bits, as the legacy readers of 32-bit fields take them.
inline std::uint32_t low32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace qv_config::game_config::compat
