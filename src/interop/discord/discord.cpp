/*
 * Shows the program's state as an activity through an IPC client. Start-up tries to connect once
 * and stores DiscordRpc only on success; that resource gates the other two systems, so a failed
 * attempt leaves them idle. While connected, update sends text when the state changes, and on_exit
 * closes the client once an AppExit has been sent.
 */
#include "interop/discord/discord.hpp"

#include <charconv>

#include "engine/app/app.hpp"
#include "engine/app/condition.hpp"

namespace quorvex::interop::discord {
namespace {

using game::state::AppState;

// Shortest text that reads back as the same value: 1234 for 1234.0, 1234.5 for 1234.5.
std::string shortest(double value) {
    // The shortest form of a double needs at most 24 characters, so the buffer has room to spare.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

bool connected(engine::Option<engine::Res<DiscordRpc>> rpc) { return rpc.has_value(); }

bool exit_sent(engine::EventReader<engine::AppExit> exits) { return !exits.read().empty(); }

} // namespace

std::optional<std::pair<std::string, std::string>> presence_for(const AppState& entered,
                                                                 const qv_config::game_config::GameSettings& drill,
                                                                 const qv_config::user_score::UserScore& score) {
    if (entered == AppState::Webview) return std::pair<std::string, std::string>{"Browsing", ""};
    // A best score of 1234.5 gives "Current HS: 1234.5".
    if (entered.is_in_game()) return std::pair{drill.meta.name, "Current HS: " + shortest(score.best)};
    return std::nullopt;
}

void set_presence(IpcClient& client, const std::string& details, const std::string& state) {
    (void)client.set_activity(details, state);
}

void DiscordRpcPlugin::build(engine::App& app) {
    // Settings inserted before the plugin is built are kept.
    if (!app.world().contains_resource<DiscordSettings>()) app.insert_resource(DiscordSettings{});
    app.add_systems(engine::Startup, startup);
    app.add_systems(engine::Update, engine::system(update).run_if(connected));
    // on_exit takes DiscordRpc as a required resource, hence the connected condition beside the
    // exit one.
    app.add_systems(engine::PostUpdate, engine::system(on_exit).run_if(connected).run_if(exit_sent));
}

void startup(engine::Commands commands, engine::Option<engine::Res<DiscordSettings>> settings) {
    // A named local, so that the reference below stays valid when no settings resource exists.
    const DiscordSettings defaults;
    const DiscordSettings& s = settings ? **settings : defaults;
    auto client = IpcClient::create(s.application_id);
    if (!client) return;
    if (!client->connect(s.folder)) return;
    commands.insert_resource(DiscordRpc{std::move(*client)});
}

void update(engine::ResMut<DiscordRpc> rpc, engine::Res<engine::State<AppState>> app_state,
            engine::Res<qv_config::game_config::GameSettings> drill,
            engine::Res<qv_config::user_score::UserScore> score,
            engine::Local<std::optional<AppState>> shown_for) {
    const AppState& entered = app_state->get();
    // Empty on the first run, so the first state always passes. A new score or drill within the
    // same state sends nothing.
    if (*shown_for == entered) return;
    *shown_for = entered;
    // For a state without a presence nothing is sent, yet it is already recorded, so returning to
    // the earlier state sends that activity again.
    if (auto presence = presence_for(entered, *drill, *score)) set_presence(rpc->client, presence->first, presence->second);
}

void on_exit(engine::ResMut<DiscordRpc> rpc) { rpc->client.close(); }

} // namespace quorvex::interop::discord
