/*
 * Turns JSON text into a Value tree and back, converts reals to and from text, and words the
 * errors for values that do not fit. Parsing feeds the library's events to a builder that keeps
 * open containers on its own stack; writing goes through Writer, which tracks commas and keys as
 * calls arrive. Objects are ordered member lists that may hold repeated keys, so lookup and
 * collapsing both let the last one win. The real formatter is shared by Writer, real_text and
 * describe, which keeps their digits alike.
 */
#include "qv_config/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace qv_config::json {

// Strings are not converted. Integers beyond 2^53 may be rounded, since a double cannot hold all
// of them.
std::optional<double> Value::number() const {
  switch (kind()) {
    case Kind::Unsigned:
      return static_cast<double>(as_unsigned());
    case Kind::Signed:
      return static_cast<double>(as_signed());
    case Kind::Real:
      return as_real();
    default:
      return std::nullopt;
  }
}

// Searches from the back so that the last of several equal keys wins, matching
// collapse_repeated_keys: {"a":1,"a":2} finds 2. A value that is not an object gives null.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& members = as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

// A missing key yields a shared null value, on which find returns null again, so lookups can be
// chained through absent members.
const Value& Value::operator[](std::string_view key) const {
  static const Value null_value;
  const Value* found = find(key);
  return found ? *found : null_value;
}

namespace {

std::string line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// A repeated key keeps its first position but takes its last value: {"a":1,"b":2,"a":3} becomes
// {"a":3,"b":2}.
void collapse_repeated_keys(Value::Object& members) {
  if (members.size() < 2) return;
  Value::Object kept;
  // Reserved so that the views into kept keys stay valid while it grows.
  kept.reserve(members.size());
  std::unordered_map<std::string_view, std::size_t> index_of;
  for (auto& member : members) {
    auto found = index_of.find(member.first);
    if (found != index_of.end()) {
      kept[found->second].second = std::move(member.second);
    } else {
      kept.push_back(std::move(member));
      // The view must come from the kept key, because the member's own string has just been moved
      // away.
      index_of.emplace(kept.back().first, kept.size() - 1);
    }
  }
  members = std::move(kept);
}

// Builds our value tree from the parser's events, without recursion.
class TreeBuilder {
 public:
  using json_t = nlohmann::json;

  // Holds a view of the text and a reference to the options, so both must outlive the builder.
  TreeBuilder(std::string_view text, const ParseOptions& options) : text_(text), options_(options) {}

  // Each handler's result tells the parser whether to go on; false stops it.
  bool null() { return put(Value()); }
  bool boolean(bool b) { return put(Value(b)); }
  // The parser sends whole numbers with a minus sign here and the others to number_unsigned; those
  // too large for 64 bits arrive as floats.
  bool number_integer(json_t::number_integer_t i) { return put(Value(static_cast<std::int64_t>(i))); }
  bool number_unsigned(json_t::number_unsigned_t u) {
    return put(Value(static_cast<std::uint64_t>(u)));
  }
  bool number_float(json_t::number_float_t d, const std::string&) { return put(Value(d)); }
  bool string(std::string& s) { return put(Value(std::move(s))); }
  bool binary(json_t::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value(Value::Object{})); }
  bool key(std::string& k) {
    pending_key_ = std::move(k);
    return true;
  }
  // Collapsing must happen before close() moves the object off the stack. Inner objects end first,
  // so they are already collapsed by then.
  bool end_object() {
    if (options_.duplicates == DuplicateKeys::LastWins) {
      collapse_repeated_keys(stack_.back().as_object());
    }
    return close();
  }
  bool start_array(std::size_t) { return open(Value(Value::Array{})); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // The parser's position counts the byte it stopped at, one past the offending one.
    std::size_t offset = position > 0 ? position - 1 : 0;
    // Once the top-level value is finished, whatever the parser still objects to lies behind it.
    if (complete_) {
      error_ = "trailing characters at " + line_and_column(text_, offset);
      return false;
    }
    std::string what = ex.what();
    // Its own text repeats the position in another form; keep the description only.
    auto colon = what.find(": ");
    std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    error_ = detail + " at " + line_and_column(text_, offset);
    return false;
  }

  // Moves the tree out, so call it once, after a successful parse.
  Value take_result() { return std::move(result_); }
  const std::string& error() const { return error_; }

 private:
  // Stores a finished value: as the result when no container is open, otherwise at the end of the
  // innermost one. In an object it uses up the key read just before.
  bool put(Value v) {
    if (stack_.empty()) {
      result_ = std::move(v);
      complete_ = true;
      return true;
    }
    Value& top = stack_.back();
    if (top.is_array()) {
      top.as_array().push_back(std::move(v));
    } else {
      top.as_object().emplace_back(std::move(pending_key_), std::move(v));
    }
    return true;
  }
  bool open(Value container) {
    // The limit counts open containers: with max_depth 2, [[1]] passes and [[[1]]] fails. The
    // error is set here because returning false does not lead to parse_error.
    if (stack_.size() >= options_.max_depth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    stack_.push_back(std::move(container));
    // Keys inside the new container overwrite pending_key_, so the container's own key is put
    // aside. In arrays and at the top level the saved string goes unused.
    keys_.push_back(std::move(pending_key_));
    return true;
  }
  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    // The key must be restored before put(): in {"a":{"b":1}} the inner object is stored under "a"
    // after "b" has been used.
    pending_key_ = std::move(keys_.back());
    keys_.pop_back();
    return put(std::move(done));
  }

  std::string_view text_;
  const ParseOptions& options_;
  // Open containers, outermost first; keys_ holds one entry for each, so the two grow and shrink
  // together.
  std::vector<Value> stack_;
  std::vector<std::string> keys_;
  std::string pending_key_;
  Value result_;
  // Set when the top-level value is stored; parse_error uses it to tell trailing text from a
  // broken value.
  bool complete_ = false;
  std::string error_;
};

}  // namespace

void keep_last_of_repeated_keys(Value& value) {
  // A work list instead of recursion: the value may be as deep as the parser allowed.
  std::vector<Value*> pending{&value};
  while (!pending.empty()) {
    Value* current = pending.back();
    pending.pop_back();
    if (current->is_array()) {
      for (Value& item : current->as_array()) pending.push_back(&item);
    } else if (current->is_object()) {
      // Collapse before taking pointers to the members, since it replaces the member list they
      // would point into. Values dropped here are not visited at all.
      collapse_repeated_keys(current->as_object());
      for (auto& member : current->as_object()) pending.push_back(&member.second);
    }
  }
}

// Fails with the builder's message and position where there is one. The options are a local copy
// that lives as long as the builder referring to it.
Result<Value> parse(std::string_view text, ParseOptions options) {
  // The parser would skip a byte-order mark; a configuration text holding one is not plain JSON.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail("expected value at line 1 column 1");
  }
  TreeBuilder builder(text, options);
  bool ok = false;
  try {
    // The last two arguments make the parser reject text after the value and treat comments as
    // errors.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                   nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return fail(std::string("invalid JSON: ") + e.what());
  }
  if (!ok) {
    return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return builder.take_result();
}

// Non-finite reals come out as null, and repeated keys still in the tree are written as they
// stand.
std::string dump(const Value& value) {
  Writer w;
  w.value(value);
  return std::move(w).take();
}

namespace {

// Plain notation from 1e-5 up to, not including, 1e16 for 64-bit reals, and from 1e-6 up to,
// not including, 1e13 for 32-bit ones (the stored documents' forms); the shortest digits' decimal
// exponent decides, so a 32-bit 0.000001 (really 9.99999997e-7) stays plain.
template <class F>
std::string format_real(F value) {
  constexpr bool narrow = std::is_same_v<F, float>;
  constexpr int lowest_plain = narrow ? -6 : -5;
  constexpr int highest_plain = narrow ? 12 : 15;
  char buf[64];
  // Gives the shortest digits that read back to the same value, which are then laid out anew:
  // 1234.5 arrives as "1.2345e+03", so digits "12345" and exponent 3.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars does not accept a leading plus, so it is skipped; a minus is left for it to read.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  const int n = static_cast<int>(digits.size());
  if (exponent >= lowest_plain && exponent <= highest_plain) {
    if (exponent >= 0) {
      // All digits stand before the point, so zeros fill up and ".0" marks a real: 100 has digit
      // "1" and exponent 2, giving "100.0". Zero gives "0.0".
      if (n <= exponent + 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
        out += ".0";
      } else {
        out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(exponent + 1));
      }
    } else {
      out += "0.";
      // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    // The exponent is written without plus sign or padding, so the double 1e16 gives "1e16".
    out += 'e';
    out += std::to_string(exponent);
  }
  return out;
}

// Folds ASCII letters only, whatever the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts one optional sign, then inf, infinity or nan in any case, or a decimal number such as
// "5.", ".5" or "1e3". Empty text, spaces, a second sign and an exponent without digits give no
// value.
template <class F>
std::optional<F> parse_real(std::string_view text) {
  bool negative = false;
  // The sign is taken off here because from_chars would refuse a plus.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  F magnitude{};
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    magnitude = std::numeric_limits<F>::infinity();
  } else if (equals_ignoring_case(text, "nan")) {
    magnitude = std::numeric_limits<F>::quiet_NaN();
  } else {
    // Check the grammar ourselves: the library parser also takes forms the texts must not.
    std::size_t i = 0;
    std::size_t int_digits = 0;
    std::size_t frac_digits = 0;
    // Position of the first significant digit relative to the decimal point, for out-of-range
    // results: positive when it stands before the point.
    long long lead = 0;
    bool seen_significant = false;
    while (i < text.size() && is_digit(text[i])) {
      if (text[i] != '0' && !seen_significant) {
        seen_significant = true;
        lead = 0;
      }
      if (seen_significant) ++lead;
      ++int_digits;
      ++i;
    }
    if (i < text.size() && text[i] == '.') {
      ++i;
      long long zeros = 0;
      while (i < text.size() && is_digit(text[i])) {
        if (!seen_significant) {
          if (text[i] == '0') {
            ++zeros;
          } else {
            seen_significant = true;
            // Read the number as 0.d... times ten to the power lead: "500" has lead 3 and ".005"
            // has lead -2.
            lead = -zeros;
          }
        }
        ++frac_digits;
        ++i;
      }
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      bool exp_negative = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        exp_negative = text[i] == '-';
        ++i;
      }
      std::size_t exp_digits = 0;
      while (i < text.size() && is_digit(text[i])) {
        // The cap keeps a long run of exponent digits from overflowing while leaving the value far
        // outside the range of either type.
        exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
        ++exp_digits;
        ++i;
      }
      if (exp_digits == 0) return std::nullopt;
      if (exp_negative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;
    auto res = std::from_chars(text.data(), text.data() + text.size(), magnitude,
                               std::chars_format::general);
    // from_chars reports too large and too small alike and leaves magnitude unset, so the decimal
    // position decides: for double, "1e400" has 1 + 400 above zero and gives infinity, "1e-400"
    // has 1 - 400 and gives zero.
    if (res.ec == std::errc::result_out_of_range) {
      magnitude = seen_significant && lead + exponent > 0 ? std::numeric_limits<F>::infinity() : F{0};
    } else if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
      return std::nullopt;
    }
  }
  // Negating last keeps the sign of zero, so "-0" gives -0.0.
  return negative ? -magnitude : magnitude;
}

}  // namespace

// Formats at 32-bit precision: 0.1f gives "0.1", whereas widening it to double first would expose
// further digits.
std::string real_text(float value) { return format_real(value); }
std::string real_text(double value) { return format_real(value); }
std::optional<float> parse_f32(std::string_view text) { return parse_real<float>(text); }
std::optional<double> parse_f64(std::string_view text) { return parse_real<double>(text); }

// Runs ahead of every key and value to place commas. A value right after its key needs none;
// otherwise the innermost container's empty_ flag decides, and at the top level there is no flag
// to look at.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  empty_.push_back(true);
}

// Each end call must match a begin call, since it drops the flag that one pushed. The parent needs
// no update: begin_object already counted this object there.
void Writer::end_object() {
  empty_.pop_back();
  out_ += '}';
}

// The key takes the comma for the whole member, and after_key_ stops the value that must follow
// from adding another.
void Writer::key(std::string_view name) {
  before_value();
  append_string(name);
  out_ += ':';
  after_key_ = true;
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  empty_.push_back(true);
}

void Writer::end_array() {
  empty_.pop_back();
  out_ += ']';
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::number(float f) {
  // JSON has no form for NaN or infinity, so null is written and the flag records the loss. null()
  // calls before_value itself, hence the return ahead of the call below.
  if (!std::isfinite(f)) {
    wrote_non_finite_ = true;
    return null();
  }
  before_value();
  out_ += format_real(f);
}

// The width also moves the limit of plain notation: 1e13 is written "10000000000000.0" as a double
// but "1e13" as a float.
void Writer::number(double d) {
  if (!std::isfinite(d)) {
    wrote_non_finite_ = true;
    return null();
  }
  before_value();
  out_ += format_real(d);
}

// Whole numbers get no ".0", so they are read back as integers, while the real 2 is written "2.0".
void Writer::integer(std::int64_t i) {
  before_value();
  out_ += std::to_string(i);
}

void Writer::unsigned_integer(std::uint64_t u) {
  before_value();
  out_ += std::to_string(u);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(s);
}

// Adds no comma of its own, because key() and string() have each called before_value first.
void Writer::append_string(std::string_view s) {
  out_ += '"';
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : s) {
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out_ += "\\u00";
          out_ += hex[(c >> 4) & 0xF];
          out_ += hex[c & 0xF];
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

// Writes members in stored order and recurses once per nesting level, so call depth follows the
// depth of the value.
void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return null();
    case Value::Kind::Bool: return boolean(v.as_bool());
    case Value::Kind::Unsigned: return unsigned_integer(v.as_unsigned());
    case Value::Kind::Signed: return integer(v.as_signed());
    case Value::Kind::Real: return number(v.as_real());
    case Value::Kind::String: return string(v.as_string());
    case Value::Kind::Array:
      begin_array();
      for (const auto& item : v.as_array()) value(item);
      return end_array();
    case Value::Kind::Object:
      begin_object();
      for (const auto& [k, item] : v.as_object()) {
        key(k);
        value(item);
      }
      return end_object();
  }
}

std::string describe(const Value& found) {
  switch (found.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return found.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Unsigned: return "integer `" + std::to_string(found.as_unsigned()) + "`";
    case Value::Kind::Signed: return "integer `" + std::to_string(found.as_signed()) + "`";
    case Value::Kind::Real: {
      double d = found.as_real();
      // format_real expects digits and an exponent, so non-finite values are named here.
      std::string text = std::isfinite(d) ? format_real(d) : (std::isnan(d) ? "NaN" : (d > 0 ? "inf" : "-inf"));
      return "floating point `" + text + "`";
    }
    case Value::Kind::String: {
      // Going through Writer gives the text quotes and escapes, so a line break in it cannot split
      // the message.
      Writer w;
      w.string(found.as_string());
      return "string " + std::move(w).take();
    }
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

// The string "x" where a number is wanted reads: invalid type: string "x", expected a number.
Error invalid_type(const Value& found, std::string_view expected) {
  return Error{"invalid type: " + describe(found) + ", expected " + std::string(expected)};
}

Error invalid_value(const Value& found, std::string_view expected) {
  return Error{"invalid value: " + describe(found) + ", expected " + std::string(expected)};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error{"invalid length " + std::to_string(length) + ", expected " + std::string(expected)};
}

Error missing_field(std::string_view name) {
  return Error{"missing field `" + std::string(name) + "`"};
}

Error duplicate_field(std::string_view name) {
  return Error{"duplicate field `" + std::string(name) + "`"};
}

// The wording follows the count: `a` alone, `a` or `b` for two, and one of `a`, `b`, `c` from
// three on.
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  std::string message = "unknown variant `" + std::string(name) + "`, expected ";
  if (expected.empty()) {
    message += "no variants";
  } else if (expected.size() == 1) {
    message += "`" + std::string(expected[0]) + "`";
  } else if (expected.size() == 2) {
    message += "`" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
  } else {
    message += "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i) message += ", ";
      message += "`" + std::string(expected[i]) + "`";
    }
  }
  return Error{message};
}

}  // namespace qv_config::json
