/*
 * Checks when pausing and resuming make a menu sound, with no audio output involved. A system in
 * Last collects the events that pause_sound sends during Update, so each state change and its
 * sounds are seen within one frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/audio/pause_sound.hpp"
#include "quorvex/game/state/states.hpp"

namespace {

using quorvex::game::audio::SoundEvent;
using quorvex::game::state::AppState;

TEST(PauseSound, OpenAndCloseFollowThePausedFlagAlone)
{
    engine::App app;
    quorvex::game::state::add_states(app);
    app.add_event<SoundEvent>();
    app.add_systems(engine::Update, quorvex::game::audio::pause_sound);
    std::vector<SoundEvent> heard;
    app.add_systems(engine::Last, [&](engine::EventReader<SoundEvent> sounds) {
        for (SoundEvent s : sounds.read()) heard.push_back(s);
    });
    // Runs one frame in the initial state, so the first step is a real change.
    app.update();

    struct Step {
        AppState next;
        std::vector<SoundEvent> expected;
    };
    // Each step starts from the state before it. Changing only the second flag is silent, and
    // leaving for Webview while paused counts as closing the menu.
    const std::vector<Step> steps{
        {AppState::InGame(false, false), {}},
        {AppState::InGame(true, false), {SoundEvent::MenuOpen}},
        {AppState::InGame(true, true), {}},
        {AppState::InGame(false, true), {SoundEvent::MenuClose}},
        {AppState::InGame(false, false), {}},
        {AppState::InGame(true, true), {SoundEvent::MenuOpen}},
        {AppState::Webview, {SoundEvent::MenuClose}},
        {AppState::Settings, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(quorvex::game::state::debug_text(step.next));
        heard.clear();
        app.world().resource_mut<engine::NextState<AppState>>().set(step.next);
        app.update();
        EXPECT_EQ(heard, step.expected);
    }
}

} // namespace
