#pragma once

// The configuration records declare their fields in the engine's field tables; see schema.hpp.
#include "engine/reflect/schema.hpp"

namespace qv_config {
namespace meta = engine::reflect::schema;
}
