#pragma once

#include "engine/reflect/reflection.hpp"

namespace qv_config {

// Registers the configuration types that the game reflects, with every type they hold.
// Registering a holder (a component with a weapon record, a spawner) brings them in as well;
// this is for users of the registry that want them without such a holder.
void register_types(engine::reflect::TypeRegistry& registry);

}  // namespace qv_config
