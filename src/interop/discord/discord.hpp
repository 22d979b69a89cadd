#pragma once
// The chat program's rich presence: "Browsing" while the site is open, the drill and the best
// score while a drill runs. Without the chat program running the feature is silently absent.

#include <optional>
#include <string>
#include <utility>

#include "engine/app/system_param.hpp"
#include "engine/state/state.hpp"
#include "interop/discord/ipc_client.hpp"
#include "quorvex/game/state/states.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "qv_config/user_config/user_score.hpp"

namespace engine {
class App;
}

namespace quorvex::interop::discord {

// The product's application at the chat service; a resource the plugin inserts unless present.
struct DiscordSettings {
    std::string application_id = "1184296316317204520";
    // Where the sockets are looked for; empty is $XDG_RUNTIME_DIR.
    std::filesystem::path folder;
};

// The connected client; exists only when the connection at start succeeded.
struct DiscordRpc {
    IpcClient client;
};

struct DiscordRpcPlugin {
    void build(engine::App& app);
};

// The details and state shown for a program state entered, nothing when the last activity stays.
std::optional<std::pair<std::string, std::string>> presence_for(const game::state::AppState& entered,
                                                                 const qv_config::game_config::GameSettings& drill,
                                                                 const qv_config::user_score::UserScore& score);

void set_presence(IpcClient& client, const std::string& details, const std::string& state);

void startup(engine::Commands commands, engine::Option<engine::Res<DiscordSettings>> settings);
// Sends the activity of the state entered since the last run, if any.
void update(engine::ResMut<DiscordRpc> rpc, engine::Res<engine::State<game::state::AppState>> app_state,
            engine::Res<qv_config::game_config::GameSettings> drill,
            engine::Res<qv_config::user_score::UserScore> score,
            engine::Local<std::optional<game::state::AppState>> shown_for);
void on_exit(engine::ResMut<DiscordRpc> rpc);

} // namespace quorvex::interop::discord
