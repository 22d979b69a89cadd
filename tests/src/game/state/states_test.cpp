/*
 * Drives the program's states through an app with no systems of its own and checks which states
 * exist after each change, how their values print and compare, and how an updater phase is read
 * from JSON. The state tests share one rhythm: request() queues a value, update() applies it, and
 * state_of() reads the result or finds the state absent. AppState decides which of the other
 * states exist, so a test has to enter Loading or a drill before it can work with their phases.
 * The JSON test needs no app and calls the reader directly.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"

using namespace quorvex::game::state;
using engine::App;
using engine::State;

namespace {

App stepped_app() {
    App app;
    add_states(app);
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(10)));
    return app;
}

// An empty result means that the state doesn't exist at the moment, which is different from it
// holding a default value. An empty optional equals no value, so the EXPECT_EQ checks fail on a
// missing state too.
template <class S>
std::optional<S> state_of(App& app) {
    if (auto* s = app.world().get_resource<State<S>>()) return s->value;
    return std::nullopt;
}

// Queues the value for the next update. Requests for different state types have separate slots and
// can share one update, while a second request for the same type would replace the first.
template <class S>
void request(App& app, S value) {
    app.world().resource_mut<engine::NextState<S>>().set(value);
}

TEST(ProgramStates, StartInLoadingWithTheLoadingSubStates) {
    App app = stepped_app();
    app.update();
    EXPECT_EQ(state_of<AppState>(app), AppState::Loading);
    EXPECT_EQ(state_of<LoadPhase>(app), LoadPhase::Loading);
    EXPECT_EQ(state_of<UpdaterPhase>(app), UpdaterPhase::CheckingForUpdates);
    EXPECT_FALSE(state_of<InGame>(app));
    EXPECT_FALSE(state_of<InPlay>(app));
    EXPECT_FALSE(state_of<GamePhase>(app));
}

TEST(ProgramStates, StartingADrillCreatesInGameAndLoadLevelButNotInPlay) {
    App app = stepped_app();
    app.update();
    request(app, AppState::InGame(false, false));
    app.update();
    EXPECT_TRUE(state_of<InGame>(app));
    EXPECT_EQ(state_of<GamePhase>(app), GamePhase::LoadLevel);
    EXPECT_FALSE(state_of<InPlay>(app));
    EXPECT_FALSE(state_of<LoadPhase>(app));
    EXPECT_FALSE(state_of<UpdaterPhase>(app));

    // InPlay needs the Play phase as well as a running drill, so it must still be missing in
    // Countdown.
    request(app, GamePhase::Countdown);
    app.update();
    EXPECT_FALSE(state_of<InPlay>(app));
    request(app, GamePhase::Play);
    app.update();
    EXPECT_TRUE(state_of<InPlay>(app));
}

TEST(ProgramStates, InPlayFollowsPauseButNotTheSettingsPage) {
    const struct {
        AppState app;
        bool in_play;
    } cases[] = {
        {AppState::InGame(false, false), true},
        {AppState::InGame(false, true), true},
        {AppState::InGame(true, false), false},
        {AppState::InGame(true, true), false},
    };
    // Each case gets a fresh app and reaches Play unpaused before its own value is applied. The
    // first case requests the value the app already has, which must leave InPlay in place.
    for (const auto& c : cases) {
        App app = stepped_app();
        app.update();
        request(app, AppState::InGame(false, false));
        app.update();
        request(app, GamePhase::Play);
        app.update();
        request(app, c.app);
        app.update();
        EXPECT_EQ(state_of<InPlay>(app).has_value(), c.in_play) << debug_text(c.app);
        // Changing the pause or settings flag stays inside the drill, so the phase must be kept
        // and not start again at LoadLevel.
        EXPECT_EQ(state_of<GamePhase>(app), GamePhase::Play) << debug_text(c.app);
        EXPECT_TRUE(state_of<InGame>(app)) << debug_text(c.app);
    }
}

TEST(ProgramStates, LeavingADrillRemovesItsStatesAndTheNextStartsAtLoadLevel) {
    App app = stepped_app();
    app.update();
    request(app, AppState::InGame(false, false));
    app.update();
    request(app, GamePhase::Play);
    app.update();
    request(app, AppState::Webview);
    app.update();
    EXPECT_FALSE(state_of<InGame>(app));
    EXPECT_FALSE(state_of<InPlay>(app));
    EXPECT_FALSE(state_of<GamePhase>(app));
    // The same value as the first drill had. The phase must nevertheless be LoadLevel and not the
    // Play in which that drill was left.
    request(app, AppState::InGame(false, false));
    app.update();
    EXPECT_EQ(state_of<GamePhase>(app), GamePhase::LoadLevel);
}

TEST(ProgramStates, LeavingLoadingRemovesItsSubStatesAndReEnteringRestartsThem) {
    App app = stepped_app();
    app.update();
    // Both are moved off their starting values first, otherwise the check after re-entering
    // Loading couldn't tell a restart from values that had been kept.
    request(app, LoadPhase::Complete);
    request(app, UpdaterPhase::NoUpdate);
    app.update();
    EXPECT_EQ(state_of<LoadPhase>(app), LoadPhase::Complete);
    EXPECT_EQ(state_of<UpdaterPhase>(app), UpdaterPhase::NoUpdate);

    request(app, AppState::Webview);
    app.update();
    EXPECT_FALSE(state_of<LoadPhase>(app));
    EXPECT_FALSE(state_of<UpdaterPhase>(app));

    request(app, AppState::Loading);
    app.update();
    EXPECT_EQ(state_of<LoadPhase>(app), LoadPhase::Loading);
    EXPECT_EQ(state_of<UpdaterPhase>(app), UpdaterPhase::CheckingForUpdates);
}

TEST(ProgramStates, GamePhaseRequestOutsideADrillIsDropped) {
    App app = stepped_app();
    app.update();
    request(app, GamePhase::Play);
    app.update();
    EXPECT_FALSE(state_of<GamePhase>(app));
    // Entering a drill afterwards shows that the early request was not merely postponed: the phase
    // is LoadLevel, not Play.
    request(app, AppState::InGame(false, false));
    app.update();
    EXPECT_EQ(state_of<GamePhase>(app), GamePhase::LoadLevel);
}

TEST(ProgramStates, EntitiesTiedToAStateValueGoWhenItIsLeft) {
    App app = stepped_app();
    app.update();
    request(app, AppState::InGame(false, false));
    app.update();
    auto& w = app.world();
    // The scope is the full value including its flags, so pausing, which turns InGame(false,
    // false) into InGame(true, false), already removes this entity.
    auto by_app = w.spawn(engine::StateScoped<AppState>{AppState::InGame(false, false)});
    auto by_phase = w.spawn(engine::StateScoped<GamePhase>{GamePhase::LoadLevel});
    // InGame carries no flags and stays the same value through a pause, so this entity lives until
    // the drill itself is left for Menu.
    auto by_in_game = w.spawn(engine::StateScoped<InGame>{InGame{}});
    request(app, GamePhase::Countdown);
    app.update();
    EXPECT_TRUE(w.contains(by_app));
    EXPECT_FALSE(w.contains(by_phase));
    request(app, AppState::InGame(true, false));
    app.update();
    EXPECT_FALSE(w.contains(by_app));
    EXPECT_TRUE(w.contains(by_in_game));
    request(app, AppState::Menu);
    app.update();
    EXPECT_FALSE(w.contains(by_in_game));
}

TEST(ProgramStates, DebugTexts) {
    EXPECT_EQ(debug_text(AppState::Loading), "Loading");
    EXPECT_EQ(debug_text(AppState::Menu), "Menu");
    EXPECT_EQ(debug_text(AppState::Webview), "Webview");
    EXPECT_EQ(debug_text(AppState::ErrorReport), "ErrorReport");
    EXPECT_EQ(debug_text(AppState::Settings), "Settings");
    EXPECT_EQ(debug_text(AppState::InGame(false, true)), "InGame { paused: false, settings: true }");
    EXPECT_EQ(debug_text(AppState::InGame(true, false)), "InGame { paused: true, settings: false }");
    EXPECT_EQ(debug_text(GamePhase::PostGame), "PostGame");
    EXPECT_EQ(debug_text(LoadPhase::Complete), "Complete");
    EXPECT_EQ(debug_text(UpdaterPhase::FailedToDownload), "FailedToDownload");
    EXPECT_EQ(debug_text(InGame{}), "InGame");
    EXPECT_EQ(debug_text(InPlay{}), "InPlay");
}

TEST(ProgramStates, AppStateValuesAreDistinctByVariantAndData) {
    const AppState all[] = {AppState::Loading,           AppState::Menu,
                            AppState::Webview,           AppState::ErrorReport,
                            AppState::Settings,          AppState::InGame(false, false),
                            AppState::InGame(false, true), AppState::InGame(true, false),
                            AppState::InGame(true, true)};
    // Building the set uses both the hash and the equality of AppState. Two values that compared
    // equal would merge, and the size would fall below 9.
    std::unordered_set<AppState> set(std::begin(all), std::end(all));
    EXPECT_EQ(set.size(), std::size(all));
    // Comparing addresses tells whether both loops stand on the same element, so of the 81 pairs
    // exactly the 9 on the diagonal may be equal.
    for (const AppState& a : all)
        for (const AppState& b : all) EXPECT_EQ(a == b, &a == &b) << debug_text(a) << " " << debug_text(b);
}

TEST(UpdaterPhaseJson, ReadsExactVariantNamesOnly) {
    const char* const accepted[] = {"CheckingForUpdates", "Updating",         "Updated",
                                    "FailedToCheck",      "FailedToDownload", "NoUpdate"};
    for (std::size_t i = 0; i < std::size(accepted); ++i) {
        auto phase = updater_phase_from_json(nlohmann::json(accepted[i]));
        ASSERT_TRUE(phase.has_value()) << accepted[i];
        // The list must follow the order of the enumerators, because the index is cast to the
        // phase: "NoUpdate" at index 5 has to be UpdaterPhase(5).
        EXPECT_EQ(*phase, UpdaterPhase(i));
    }
    const std::string expected_names =
        "expected one of `CheckingForUpdates`, `Updating`, `Updated`, `FailedToCheck`, `FailedToDownload`, "
        "`NoUpdate`";
    // Names are matched with their case, so "noupdate" is an unknown variant. Values that aren't
    // strings fail on their type instead, even an array or object that contains a valid name.
    const struct {
        nlohmann::json value;
        std::string message;
    } rejected[] = {
        {"noupdate", "unknown variant `noupdate`, " + expected_names},
        {"", "unknown variant ``, " + expected_names},
        {5, "invalid type: integer `5`, expected variant identifier"},
        {-1, "invalid type: integer `-1`, expected variant identifier"},
        {2.5, "invalid type: floating point `2.5`, expected variant identifier"},
        {true, "invalid type: boolean `true`, expected variant identifier"},
        {nullptr, "invalid type: null, expected variant identifier"},
        {nlohmann::json::array({"NoUpdate"}), "invalid type: sequence, expected variant identifier"},
        {nlohmann::json::object({{"NoUpdate", nullptr}}), "invalid type: map, expected variant identifier"},
    };
    for (const auto& r : rejected) {
        auto phase = updater_phase_from_json(r.value);
        // Has to be an ASSERT, since error() on the next line may only be read when there is no
        // value.
        ASSERT_FALSE(phase.has_value()) << r.value.dump();
        EXPECT_EQ(phase.error().message, r.message);
    }
    // ordered_json is a different type from json, so this call shows that the reader takes both.
    // The inner quotes belong to the JSON text and make it a string.
    auto ordered = updater_phase_from_json(nlohmann::ordered_json::parse(R"("Updated")"));
    EXPECT_EQ(ordered, UpdaterPhase::Updated);
}

}  // namespace
