/*
 * Shows a centred status line while the program is in the Loading state and decides when to leave
 * it. setup_loading spawns the text with the LoadingText marker, by which update finds it again to
 * follow the updater's phase. Both take their wording from status_text.
 */
#include "quorvex/game/state/loading.hpp"

#include "engine/app/one_shot.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "game/webview/webview.hpp"
#include "quorvex/game/ui/components.hpp"

namespace quorvex::game::state::loading {

using namespace engine::ui;

// NoUpdate reads as plain loading because only the assets are still awaited then.
std::string_view status_text(UpdaterPhase phase)
{
    switch (phase) {
    case UpdaterPhase::CheckingForUpdates: return "Checking for updates...";
    case UpdaterPhase::Updating: return "Downloading latest update...";
    case UpdaterPhase::Updated: return "Restarting...";
    case UpdaterPhase::FailedToCheck: return "Failed to check for updates";
    case UpdaterPhase::FailedToDownload: return "Failed to install update";
    case UpdaterPhase::NoUpdate: return "Loading...";
    }
    return "Loading...";
}

void setup_loading(engine::Commands commands, engine::Res<engine::asset::AssetServer> server,
                   engine::Option<engine::Res<engine::State<UpdaterPhase>>> phase)
{
    // Given to the text's root and to the version overlay alike, so both are despawned when
    // Loading is left.
    const engine::StateScoped<AppState> scope{AppState::Loading};
    // On entering Loading the updater's phase may not exist yet: it starts at its initial value.
    const UpdaterPhase current = phase ? (*phase)->get() : UpdaterPhase::CheckingForUpdates;
    Node root;
    root.position_type = PositionType::Absolute;
    root.width = Val::vw(100);
    root.height = Val::vh(100);
    root.align_items = AlignItems::Center;
    root.justify_content = JustifyContent::Center;
    // A font the asset server fails to load is not reported: the text then shows in no font.
    const TextFont font{server->load<engine::asset::Font>("fonts/Rubik-Medium.ttf"), 32, 1.2f};
    // The literal must stay a valid colour, as the result is dereferenced directly.
    const Color blue = *Color::hex("107FEA");
    commands.spawn(root, scope).with_children([&](auto& children) {
        children.spawn(Text(std::string(status_text(current))), font, TextColor{blue}, LoadingText{});
    });
    // The overlay is built with the world itself, so it is queued as a command. The scope is
    // captured by value because the command may run after this function has returned.
    commands.add([scope](engine::World& world) {
        world.insert(ui::components::version::spawn_version_overlay(world), scope);
    });
}

void update(engine::Commands commands, engine::Query<engine::ui::Text&, engine::With<LoadingText>> texts,
            engine::Res<launch::LaunchOptions> launch_options, engine::NextState<AppState>& next,
            engine::State<LoadPhase> load_phase, engine::Res<engine::State<UpdaterPhase>> updater_phase)
{
    // Text is touched only in frames where the phase changed, and then only if the wording
    // differs.
    if (updater_phase.is_changed()) {
        const std::string message(status_text(updater_phase->get()));
        for (auto& text : texts)
            if (text.text != message)
                text.text = message;
    }
    // Both sides must be finished, in whichever order they end. A failed check or download also
    // returns here, so its message stays up until the phase becomes NoUpdate.
    if (load_phase.get() != LoadPhase::Complete || updater_phase->get() != UpdaterPhase::NoUpdate)
        return;
    next.set(AppState::Webview);
    // Without a deep link the site view opens with no further action.
    if (launch_options->action) {
        engine::run_system_cached_with(commands, webview::run_app_action, *launch_options->action);
    }
}

} // namespace quorvex::game::state::loading
