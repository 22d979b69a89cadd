#include "qv_config/reflect.hpp"

#include "qv_config/axes.hpp"
#include "qv_config/curve.hpp"
#include "qv_config/rand.hpp"

namespace qv_config {

void register_types(engine::reflect::TypeRegistry& registry) {
  registry.register_type<curve::CurveConfig<double>>();
  registry.register_type<rand::F32Generator>();
  registry.register_type<rand::F64Generator>();
  registry.register_type<axes::Axes>();
}

}  // namespace qv_config
