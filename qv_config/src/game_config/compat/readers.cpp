/*
 * Reads single JSON values as C++ types for the converters of old settings. A value of the wrong
 * kind becomes an empty optional in the plain reader, while the others return a conversion error
 * that carries the text their caller passed in. Decimal numbers written as strings go through a
 * text lookup and then a parse, each with its own failure message.
 */
#include <cstdint>
#include <limits>
#include <string>

#include "qv_config/game_config/compat/error.hpp"

namespace qv_config::game_config::compat {

namespace {

std::string float_parse_error(const std::string& text) {
  return "invalid float literal: \"" + text + "\"";
}

}  // namespace

// Accepts both integer kinds and returns nullopt for the rest, so a floating value is not rounded
// to fit.
std::optional<std::int64_t> read_signed(const json::Value& v) {
  if (v.kind() == json::Value::Kind::Signed) return v.as_signed();
  // Without this bound an unsigned value such as 9223372036854775808 would turn negative in the
  // cast.
  if (v.kind() == json::Value::Kind::Unsigned &&
      v.as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v.as_unsigned());
  }
  return std::nullopt;
}

// A value that is not text yields the missing message; text that does not parse yields the
// unparsable message plus a detail quoting the text.
Converted<float> read_decimal_f32(const json::Value& v, std::string_view missing,
                                  std::string_view unparsable) {
  const std::string* text = read_text(v);
  if (text == nullptr) return conversion_error(std::string(missing));
  if (auto value = json::parse_f32(*text)) return *value;
  return conversion_error(std::string(unparsable), float_parse_error(*text));
}

Converted<double> read_decimal_f64(const json::Value& v, std::string_view missing,
                                   std::string_view unparsable) {
  const std::string* text = read_text(v);
  if (text == nullptr) return conversion_error(std::string(missing));
  if (auto value = json::parse_f64(*text)) return *value;
  return conversion_error(std::string(unparsable), float_parse_error(*text));
}

Converted<double> require_number(const json::Value& v, std::string_view message) {
  if (auto n = read_number(v)) return *n;
  return conversion_error(std::string(message));
}

Converted<std::uint64_t> require_unsigned(const json::Value& v, std::string_view message) {
  if (auto n = read_unsigned(v)) return *n;
  return conversion_error(std::string(message));
}

Converted<bool> require_boolean(const json::Value& v, std::string_view message) {
  if (v.is_bool()) return v.as_bool();
  return conversion_error(std::string(message));
}

Converted<std::string> require_text(const json::Value& v, std::string_view message) {
  if (const std::string* text = read_text(v)) return *text;
  return conversion_error(std::string(message));
}

}  // namespace qv_config::game_config::compat
