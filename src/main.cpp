#include "engine/platform/single_instance.hpp"
#include "game/game.hpp"
#include "launch/launch_options.hpp"

int main(int argc, char** argv) {
    engine::platform::prepare(quorvex::launch::application_identifier);
    // A failed registration only means links will not open the game; it changes nothing else.
    (void)engine::platform::register_scheme(quorvex::launch::url_scheme);
    auto launch_options = quorvex::launch::LaunchOptions::from_process(argc, argv);
    // A new drill record is the built-in default drill.
    qv_config::game_config::GameSettings game_settings;
    return quorvex::game::run(std::move(launch_options), std::move(game_settings));
}
