#pragma once
// The engine core in one include: world, queries, commands, resources, events, observers,
// hierarchy. Transforms (glm) and the thread-safe channel have headers of their own.

#include "engine/ecs/world.hpp"
