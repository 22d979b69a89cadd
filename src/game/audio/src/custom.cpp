/*
 * Swaps built-in game sounds for the ones a player has set on the web service. Entering a drill
 * starts a background request, and its answer comes back as an UpdateCustomSounds message.
 * download_custom_sounds turns that list into asset loads held in PendingCustomSounds, and
 * apply_custom_sounds polls them and writes each handle into AudioAssets once the sound is usable.
 * The two update systems are chained, so new loads are entered before the same frame's poll.
 */
#include "quorvex/game/audio/custom.hpp"

#include "game/webview/webview.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "engine/app/app.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/audio.hpp"
#include "engine/log/log.hpp"
#include "engine/state/state.hpp"
#include "interop/channel/channel.hpp"
#include "interop/http/http.hpp"
#include "interop/tasks/tasks.hpp"
#include "launch/launch_options.hpp"
#include "qv_config/user_config/user_config.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/audio/desktop.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::audio::custom {
namespace {

using engine::asset::AudioSource;
using engine::asset::Handle;
using assets::AudioAssets;

// One row of the table below: the pointer to member lets a single line of apply_custom_sounds
// overwrite whichever handle the row names.
struct Replacement {
    std::string_view type;
    Handle<AudioSource> AudioAssets::*field;
};

// Which built-in sound each custom sound type replaces. Types are matched exactly.
constexpr std::array<Replacement, 9> replacements{{
    {"gun", &AudioAssets::gun},
    {hit_sound_type, &AudioAssets::hit},
    {"spawn", &AudioAssets::spawn},
    {"death", &AudioAssets::death},
    {"reward2", &AudioAssets::crit},
    {"despawn", &AudioAssets::despawn},
    {"menuOpen", &AudioAssets::menu_open},
    {"menuClose", &AudioAssets::menu_close},
    {"menusound4", &AudioAssets::music},
}};

// Null means that no built-in sound has this type. The result points into the constant table, so
// it stays valid for the whole run, and its address can serve as the identity of the replaced
// sound.
const Replacement* replacement_for(std::string_view type)
{
    for (const Replacement& r : replacements) {
        if (r.type == type)
            return &r;
    }
    return nullptr;
}

// Custom sounds that are still loading; each takes its place once it has loaded, so a download
// that fails leaves the built-in sound playing.
struct PendingCustomSounds {
    struct Entry {
        // Points into the replacement table, which outlives every entry.
        const Replacement* replacement;
        Handle<AudioSource> sound;
    };
    // Holds at most one entry for each replacement, because download_custom_sounds erases the old
    // one before it adds another.
    std::vector<Entry> entries;
};

// Starts the request and returns without waiting. When the request fails no message is sent, so
// the list already in CustomSounds stays in force.
void download_custom_sound_list(engine::Res<qv_config::user_config::UserSettings> settings,
                                engine::Res<launch::LaunchOptions> launch,
                                engine::Res<interop::AppMessageSender> sender,
                                engine::Option<engine::Res<webview::WebviewStore>> store)
{
    if (!settings->audio.custom_sounds)
        return;
    interop::http::Session session;
    session.credential = launch->credential;
    // The site's session says whose sounds these are.
    if (store) {
        session.cookie = (*store)->cookie;
        session.user_agent = (*store)->user_agent;
    }
    // The job outlives this call, so it captures copies and owns its session; it answers through
    // the sender instead of touching game resources from another thread.
    interop::spawn_io_job([base = launch->base_url, session = std::move(session), sender = *sender] {
        if (auto list = request_custom_sound_list(base, session))
            sender.send(interop::types::AppMessage{interop::types::AppMessage::UpdateCustomSounds{std::move(*list)}});
    });
}

void download_custom_sounds(engine::EventReader<interop::types::AppMessage> messages,
                            engine::ResMut<CustomSounds> custom_sounds, engine::ResMut<PendingCustomSounds> pending,
                            engine::Res<engine::asset::AssetServer> server,
                            engine::Res<qv_config::user_config::UserSettings> settings)
{
    for (const interop::types::AppMessage& message : messages.read()) {
        const auto* update = message.get_if<interop::types::AppMessage::UpdateCustomSounds>();
        if (!update)
            continue;
        *custom_sounds = update->sounds;
        // The setting may have been switched off while the request was under way; then the list is
        // recorded but nothing is loaded.
        if (!settings->audio.custom_sounds)
            break;
        for (const auto& [type, url] : update->sounds.sounds) {
            const Replacement* replacement = replacement_for(type);
            if (!replacement)
                continue;
            // The same asset server loads built-in files by path in audio_setup, so an address
            // without a web scheme must not get that far.
            if (!is_web_address(url)) {
                QV_LOG_WARN("The custom {} sound is refused: only http and https addresses are fetched", type);
                continue;
            }
            // A later sound of the same type wins over one still loading.
            std::erase_if(pending->entries, [&](const auto& e) { return e.replacement == replacement; });
            pending->entries.push_back({replacement, server->load<AudioSource>(url)});
        }
    }
}

// Polls each waiting sound once. The callback's result decides its fate: true removes the entry,
// because it was applied or given up, and false keeps it for the next run.
void apply_custom_sounds(engine::Commands commands, engine::ResMut<PendingCustomSounds> pending,
                         engine::ResMut<AudioAssets> sounds, engine::Res<engine::asset::AssetServer> server,
                         engine::Res<engine::asset::Assets<AudioSource>> store,
                         engine::ResMut<engine::audio::AudioOutput> output,
                         engine::Option<engine::Res<engine::State<state::InGame>>> in_game)
{
    std::erase_if(pending->entries, [&](const PendingCustomSounds::Entry& e) {
        const std::string_view type = e.replacement->type;
        const engine::asset::LoadState load = server->load_state(e.sound);
        if (load.is_failed()) {
            QV_LOG_WARN("The custom {} sound could not be loaded ({}); the built-in sound stays", type, load.error());
            return true;
        }
        const AudioSource* source = store->get(e.sound);
        // Without data the entry waits only while the load is still in progress; in any other
        // state it is dropped.
        if (!source)
            return !load.is_loading();
        // With a device, the handle is taken over only after a good decode. An empty outer value
        // means that there is no result yet, and an error inside it means that the sound is
        // unusable. Without a device this check is left out.
        if (output->has_device()) {
            auto decoded = output->decoded(e.sound, *source);
            if (!decoded)
                return false;
            if (!*decoded) {
                QV_LOG_WARN("The custom {} sound could not be used ({}); the built-in sound stays", type,
                            decoded->error());
                return true;
            }
        }
        // Later plays pick up the new handle by themselves, because audio_update reads AudioAssets
        // at each event.
        sounds.get().*(e.replacement->field) = e.sound;
        // The music starts over with the new sound, but only where music plays: in a drill.
        if (e.replacement->field == &AudioAssets::music && in_game.has_value()) {
            // Looping music keeps the handle it was started with, so it has to be restarted. Stop
            // is queued before start; the other way round it would silence the new music.
            engine::run_system_cached(commands, desktop::stop_music);
            engine::run_system_cached(commands, desktop::start_music);
        }
        return true;
    });
}

} // namespace

// Reads leniently: an answer of the wrong shape gives an empty list, and a malformed entry is
// skipped without losing the others. Two entries of which one lacks its url give one pair. Order
// and duplicates are kept, which lets the later of two equal types win.
CustomSounds read_custom_sound_list(const qv_config::json::Value& answer)
{
    CustomSounds list;
    const qv_config::json::Value* data = answer.is_object() ? answer.find("data") : nullptr;
    if (!data || !data->is_array())
        return list;
    for (const qv_config::json::Value& entry : data->as_array()) {
        if (!entry.is_object())
            continue;
        const auto* type = entry.find("sound_type");
        const auto* url = entry.find("url");
        if (type && url && type->is_string() && url->is_string())
            list.sounds.emplace_back(type->as_string(), url->as_string());
    }
    return list;
}

// The scheme is matched without regard to case, but only the address is lowered, so the constants
// passed in must be lower case. A bare scheme with nothing after it is refused, since the address
// must be longer than the scheme.
bool is_web_address(std::string_view url)
{
    auto starts_with = [&](std::string_view scheme) {
        return url.size() > scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
                   // tolower is undefined for negative values other than EOF, and a plain char may
                   // be negative, hence the cast.
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return starts_with("http://") || starts_with("https://");
}

// Blocks on the network, so it is called from an I/O job. Nothing and an empty list differ for the
// caller: nothing leaves the current list alone, while an empty list is sent and replaces it.
std::optional<CustomSounds> request_custom_sound_list(const std::string& base_url,
                                                      const interop::http::Session& session)
{
    auto request = interop::http::json_request(interop::http::Method::Get, base_url, "/api/v1/assets/sounds", session);
    // A request that could not be built becomes the same kind of error as a failed fetch, so one
    // branch below handles both.
    auto answer = request ? interop::http::fetch_json(*request)
                          : qv_config::Result<qv_config::json::Value>(std::unexpected(request.error()));
    if (!answer) {
        QV_LOG_WARN("Failed to download custom sound data");
        QV_LOG_DEBUG("custom sound list: {}", answer.error().message);
        return std::nullopt;
    }
    return read_custom_sound_list(*answer);
}

void CustomSoundPlugin::build(engine::App& app)
{
    app.init_resource<CustomSounds>();
    app.init_resource<PendingCustomSounds>();
    // The list is asked for again on each entry, so sounds changed between drills are picked up.
    app.add_systems(engine::OnEnter(state::InGame{}), download_custom_sound_list);
    app.add_systems(engine::Update, engine::group(download_custom_sounds, apply_custom_sounds).chain());
}

} // namespace quorvex::game::audio::custom
