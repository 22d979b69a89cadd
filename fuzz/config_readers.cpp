// Any bytes as JSON read as each primitive: reading fails with a message or succeeds, and what
// was read writes a text that reads back and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "quorvex/game/util/curve.hpp"
#include "qv_config/axes.hpp"
#include "qv_config/curve.hpp"
#include "qv_config/json_io.hpp"
#include "qv_config/rand.hpp"

namespace {

using namespace qv_config;

template <class T>
std::optional<T> check_round_trip(const json::Value& value) {
  auto read = json::from_value<T>(value);
  if (!read) {
    if (read.error().message.empty()) std::abort();
    return std::nullopt;
  }
  std::string written = json::to_string(*read);
  // Non-finite numbers are written as null, which does not read back as a number.
  if (auto again = json::from_text<T>(written)) {
    if (json::to_string(*again) != written) std::abort();
  }
  return std::move(*read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto duplicates : {json::DuplicateKeys::Keep, json::DuplicateKeys::LastWins}) {
    auto value = json::parse(text, {.duplicates = duplicates});
    if (!value) continue;
    if (auto curve = check_round_trip<curve::CurveConfig<double>>(*value)) {
      if (auto sampling = quorvex::game::util::curve::to_curve(*curve)) {
        auto [start, end] = sampling->domain();
        if (!(start < end)) std::abort();
        for (float t : {start, end, (start + end) / 2, start - 1, end + 1}) sampling->value_at(t);
      }
    }
    check_round_trip<curve::CurveSegment>(*value);
    if (auto g = check_round_trip<rand::F32Generator>(*value)) {
      rand::WyRand rng(size);
      g->sample(rng);
      g->add(1.0f).max(0.0f).max_value();
    }
    if (auto g = check_round_trip<rand::F64Generator>(*value)) {
      rand::WyRand rng(size);
      g->sample(rng);
    }
    check_round_trip<axes::Axes>(*value);
    std::string dumped = json::dump(*value);
    auto reparsed = json::parse(dumped, {.duplicates = duplicates});
    if (!reparsed || json::dump(*reparsed) != dumped) std::abort();
  }
  return 0;
}
