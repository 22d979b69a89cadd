#pragma once

#include <limits>

// Reals that settings and documents must refuse, shared so that test files built together agree.
namespace qv_test {

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
inline constexpr float inf_f = std::numeric_limits<float>::infinity();

}  // namespace qv_test
