#pragma once
// Checks for a newer release at every start, while the loading screen shows, and reports each
// step as an UpdaterStatus message.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "engine/app/app.hpp"
#include "engine/app/system_param.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/event.hpp"
#include "engine/state/state.hpp"
#include "engine/time/time.hpp"
#include "interop/channel/channel.hpp"
#include "interop/tasks/tasks.hpp"
#include "quorvex/game/state/states.hpp"
#include "updater/self_update.hpp"

namespace quorvex::updater {

// Keeps the update task alive for the life of the program. As the program ends, the task is asked
// to stop and waited for, at most stop_wait: a download it leaves unfinished is removed, and no
// release is put in place after the program has gone. A stopped transfer ends well within the
// bound, a name lookup included; past it the program ends without the task rather than hang on it.
struct UpdateState {
    interop::Task<std::optional<std::string>> task;
    std::stop_source stop;

    UpdateState(interop::Task<std::optional<std::string>> running, std::stop_source stopper)
        : task(std::move(running)), stop(std::move(stopper)) {}
    UpdateState(UpdateState&&) noexcept = default;
    UpdateState& operator=(UpdateState&&) = delete;
    ~UpdateState();
};
inline constexpr std::chrono::milliseconds stop_wait{1000};

// How long the loading screen shows a failed check or download before the program goes on
// without the update.
inline constexpr engine::Duration failure_display_time = engine::Duration::from_secs(2);

struct UpdaterPlugin {
    UpdaterSettings settings = UpdaterSettings::from_environment();
    void build(engine::App& app);
};

// Start-up: runs run_update on the input/output pool with a clone of the message sender.
void start_updater(engine::Res<interop::AppMessageSender> sender, engine::Res<UpdaterSettings> settings,
                   engine::Commands commands);

// The whole check and install, blocking; sends the UpdaterStatus messages and gives the failure
// text, if any, after logging it. A stop asked for ends it within about a second, with nothing
// installed.
std::optional<std::string> run_update(interop::AppMessageSender sender, const UpdaterSettings& settings,
                                      std::stop_token stop = {});

// Without the update site the program must still be usable: a failed phase stays on screen for
// failure_display_time, then loading goes on as if there were no update. The time counts from the
// frame after the one that drew it, whose length is the drawing (a first frame's, long), not the
// text on screen.
struct FailedUpdateClock {
    std::optional<game::state::UpdaterPhase> phase;
    bool drawn = false;
    engine::Duration shown;
};
void continue_after_failed_update(engine::Option<engine::Res<engine::State<game::state::UpdaterPhase>>> phase,
                                  engine::Res<engine::Time<>> time,
                                  engine::ResMut<engine::NextState<game::state::UpdaterPhase>> next,
                                  engine::Local<FailedUpdateClock> clock);

// "Restarting..." must reach the screen before the program ends and the installed release takes
// over: the exit waits at least this long and two frames after the update was installed.
inline constexpr engine::Duration restart_display_time = engine::Duration::from_millis(500);
struct RestartClock {
    bool counting = false;
    int frames = 0;
    engine::Duration shown;
};
void exit_after_update(engine::Option<engine::Res<engine::State<game::state::UpdaterPhase>>> phase,
                       engine::Res<engine::Time<>> time, engine::EventWriter<engine::AppExit> exit,
                       engine::Local<RestartClock> clock);

} // namespace quorvex::updater
