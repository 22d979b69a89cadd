#pragma once

#include "engine/ecs/query.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/time/time.hpp"
#include "engine/time/timer.hpp"
#include "engine/ui/style.hpp"

namespace quorvex::game::ui::transitions {

// The entity's background fades out over the timer, then the entity goes with its descendants.
struct FadeOut {
    engine::Timer timer;
};

void update_transitions(engine::Res<engine::Time<>> time, engine::Commands commands,
                        engine::Query<engine::Entity, engine::ui::BackgroundColor&, FadeOut&> fading);

} // namespace quorvex::game::ui::transitions
