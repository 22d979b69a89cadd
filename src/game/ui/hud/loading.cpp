#include "quorvex/game/ui/loading.hpp"

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/name.hpp"
#include "engine/render/components.hpp"
#include "engine/state/state.hpp"
#include "engine/time/timer.hpp"
#include "engine/ui/style.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/ui/transitions.hpp"

namespace quorvex::game::ui::loading {

using namespace engine::ui;

void load_loading_font(engine::Commands commands, engine::Res<engine::asset::AssetServer> server) {
    commands.insert_resource(LoadingFont{server->load<engine::asset::Font>(loading_font_path)});
}

void setup_loading(engine::Commands commands, engine::Res<engine::asset::AssetServer> server) {
    Node root;
    root.position_type = PositionType::Absolute;
    root.width = Val::vw(100);
    root.height = Val::vh(100);
    root.align_items = AlignItems::Center;
    root.justify_content = JustifyContent::Center;
    const TextFont font{server->load<engine::asset::Font>(loading_font_path), 32, 1.2f};
    // Until the fade begins nothing of the world shows: it is drawn only as far as the level's
    // warm-up needs, so the frame that puts the cover up, and each one under it, costs little.
    commands.insert_resource(engine::render::WorldCovered{});
    // The background outlives the phase by its fade; the text goes with the phase.
    commands.spawn(engine::Name("Loading Screen"), LoadingScreen{}, root, BackgroundColor{palette::loading_background})
        .with_children([&](auto& children) {
            children.spawn(Text("Loading..."), font, TextColor{palette::loading_text},
                           engine::StateScoped<state::GamePhase>{state::GamePhase::LoadLevel});
        });
}

void animate_loading(engine::Commands commands, engine::Query<engine::Entity, engine::With<LoadingScreen>> screens) {
    commands.remove_resource<engine::render::WorldCovered>();
    for (engine::Entity screen : screens)
        commands.entity(screen).insert(
            transitions::FadeOut{engine::Timer::from_seconds(fade_seconds, engine::TimerMode::Once)});
}

}  // namespace quorvex::game::ui::loading
