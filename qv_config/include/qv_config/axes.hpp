#pragma once

#include <cstdint>
#include <string>

#include "qv_config/json_io.hpp"
#include "qv_config/meta.hpp"

namespace qv_config::axes {

// A set of world axes in one byte of flags: X 1, Y 2, Z 4.
struct Axes {
  std::uint8_t bits = 0;

  static const Axes X, Y, Z, XY, XZ, YZ, XYZ;

  bool contains(Axes axis) const { return (axis.bits & ~bits) == 0; }
  // The name whose bits equal the whole set ("XZ"), else "0x" and lower-case hex ("0x0", "0xff").
  std::string text() const;

  bool operator==(const Axes&) const = default;
};

inline constexpr Axes Axes::X{1};
inline constexpr Axes Axes::Y{2};
inline constexpr Axes Axes::Z{4};
inline constexpr Axes Axes::XY{3};
inline constexpr Axes Axes::XZ{5};
inline constexpr Axes Axes::YZ{6};
inline constexpr Axes Axes::XYZ{7};

constexpr auto describe(meta::Of<Axes>) {
  return meta::tuple_record<Axes>("qv_config::axes", "Axes", &Axes::bits);
}

// Written as its text form; read back from the same texts.
void write_json(meta::Of<Axes>, json::Writer& w, const Axes& axes);
json::Status read_json(meta::Of<Axes>, const json::Value& v, Axes& out, const json::ReadOptions&);

}  // namespace qv_config::axes
