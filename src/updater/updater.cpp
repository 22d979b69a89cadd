/*
 * Runs the update in the background from start-up and lets the loading screen act on its outcome.
 * start_updater spawns run_update, which blocks on the pool and reports each step through the
 * message sender. Two systems, run each frame while loading, read the UpdaterPhase state rather
 * than the task: one moves on from a failure, the other ends the program after an installation.
 * UpdateState holds the task and its stop source until shutdown.
 */
#include "updater/updater.hpp"

#include "engine/log/log.hpp"

namespace quorvex::updater {
namespace {

using game::state::UpdaterPhase;
using interop::types::AppMessage;

void report(const interop::AppMessageSender& sender, UpdaterPhase phase) {
    sender.send(AppMessage{AppMessage::UpdaterStatus{phase}});
}

} // namespace

UpdateState::~UpdateState() {
    // request_stop gives false on a moved-from source, so the temporaries left by moving this
    // resource around neither wait nor touch their emptied task.
    if (!stop.request_stop()) return;
    if (!task.wait_for(stop_wait)) {
        QV_LOG_WARN("The update did not stop in time; the program ends without waiting for it");
    }
}

void UpdaterPlugin::build(engine::App& app) {
    app.insert_resource(settings);
    app.add_systems(engine::Startup, start_updater);
    app.add_systems(engine::Update, engine::system(continue_after_failed_update)
                                        .run_if(engine::in_state(game::state::AppState::Loading)));
    app.add_systems(engine::Update,
                    engine::system(exit_after_update).run_if(engine::in_state(game::state::AppState::Loading)));
}

void start_updater(engine::Res<interop::AppMessageSender> sender, engine::Res<UpdaterSettings> settings,
                   engine::Commands commands) {
    std::stop_source stop;
    // Sender and settings are captured as copies because the task outlives this system call. The
    // token shares its state with the source stored below, which is how the destructor reaches the
    // task.
    auto task = interop::spawn_io([sender = *sender, settings = *settings, stop = stop.get_token()] {
        return run_update(sender, settings, stop);
    });
    commands.insert_resource(UpdateState{std::move(task), std::move(stop)});
}

std::optional<std::string> run_update(interop::AppMessageSender sender, const UpdaterSettings& settings,
                                      std::stop_token stop) {
    std::optional<std::string> failure;
    auto updater = SelfUpdater::create(settings);
    qv_config::Result<std::optional<Release>> release = std::unexpected(qv_config::Error{});
    // An updater that cannot be created, for instance over a bad key, is reported as a failed
    // check.
    release = updater ? updater->check(stop) : std::unexpected(updater.error());
    if (!release) {
        report(sender, UpdaterPhase::FailedToCheck);
        failure = "Failed to check for new updates " + release.error().message;
    } else if (!*release) {
        report(sender, UpdaterPhase::NoUpdate);
    } else {
        report(sender, UpdaterPhase::Updating);
        // A release in hand implies that updater holds a value, so it can be dereferenced here.
        if (auto installed = updater->download_and_install(**release, stop)) {
            report(sender, UpdaterPhase::Updated);
        } else {
            report(sender, UpdaterPhase::FailedToDownload);
            failure = "Failed to download new update " + installed.error().message;
        }
    }
    if (failure) QV_LOG_ERROR("Failed to update: {}", *failure);
    return failure;
}

void continue_after_failed_update(engine::Option<engine::Res<engine::State<UpdaterPhase>>> phase,
                                  engine::Res<engine::Time<>> time,
                                  engine::ResMut<engine::NextState<UpdaterPhase>> next,
                                  engine::Local<FailedUpdateClock> clock) {
    std::optional<UpdaterPhase> now;
    if (phase) now = (*phase)->get();
    if (now != UpdaterPhase::FailedToCheck && now != UpdaterPhase::FailedToDownload) {
        *clock = {};
        return;
    }
    // A change from one failure to the other restarts the clock, giving the new text its full
    // time.
    if (clock->phase != now) {
        *clock = {now, false, engine::Duration{}};
        return;
    }
    if (!clock->drawn) {
        clock->drawn = true;
        return;
    }
    // Counting starts with the third frame of a phase: the first records it, the second marks it
    // drawn. At half a second a frame, the sixth reaches the two seconds.
    clock->shown += time->delta();
    if (clock->shown >= failure_display_time) next->set(UpdaterPhase::NoUpdate);
}

void exit_after_update(engine::Option<engine::Res<engine::State<UpdaterPhase>>> phase,
                       engine::Res<engine::Time<>> time, engine::EventWriter<engine::AppExit> exit,
                       engine::Local<RestartClock> clock) {
    if (!phase || (*phase)->get() != UpdaterPhase::Updated) {
        *clock = {};
        return;
    }
    if (!clock->counting) {
        clock->counting = true;
        return;
    }
    ++clock->frames;
    clock->shown += time->delta();
    // Both bounds must hold. With 300 ms frames the first only starts the count, the second gives
    // 1 frame and 300 ms, and the third gives 2 and 600 ms and exits; a single long frame is not
    // enough.
    if (clock->frames >= 2 && clock->shown >= restart_display_time) exit.send(engine::AppExit{0});
}

} // namespace quorvex::updater
