/*
 * Drives the loading screen headlessly, one app.update() per frame, and checks its status text,
 * its exit and its layout. The tests steer it through two inputs, the updater's phase and the
 * asset load phase, by queuing values in NextState; a later update applies them and the screen's
 * own system reacts. Leaving needs both NoUpdate and Complete, in either order. The last test
 * compares a drawn picture of every phase with a stored reference.
 */
#include "ui_fixture.hpp"

#include "launch/launch_options.hpp"
#include "quorvex/game/state/loading.hpp"

using namespace quorvex::game::state;
using quorvex::testing::find_text;
using quorvex::testing::texts;

namespace {

// The update system is gated on AppState::Loading, so it stops running once the app has moved on
// to Webview.
engine::App loading_app()
{
    engine::App app = quorvex::testing::make_ui_app();
    app.insert_resource(quorvex::launch::LaunchOptions{});
    app.add_systems(engine::OnEnter(AppState::Loading), loading::setup_loading);
    app.add_systems(engine::Update, engine::system(loading::update).run_if(engine::in_state(AppState::Loading)));
    return app;
}

// Only queues the change: callers must run app.update() before they look at the result.
void set_phase(engine::App& app, UpdaterPhase phase) { app.world().resource_mut<engine::NextState<UpdaterPhase>>().set(phase); }
void complete_assets(engine::App& app) { app.world().resource_mut<engine::NextState<LoadPhase>>().set(LoadPhase::Complete); }
AppState app_state(engine::App& app) { return app.world().resource<engine::State<AppState>>().get(); }

// Falls back to "(none)" when no status text exists, so a missing screen shows up as a failed
// comparison.
std::string status(engine::App& app)
{
    for (const auto& text : app.world().query<const engine::ui::Text&, engine::With<loading::LoadingText>>())
        return text.text;
    return "(none)";
}

} // namespace

TEST(LoadingScreen, StatusFollowsTheUpdaterPhase)
{
    const std::pair<UpdaterPhase, const char*> table[] = {
        {UpdaterPhase::CheckingForUpdates, "Checking for updates..."}, {UpdaterPhase::Updating, "Downloading latest update..."},
        {UpdaterPhase::Updated, "Restarting..."},                   {UpdaterPhase::FailedToCheck, "Failed to check for updates"},
        {UpdaterPhase::FailedToDownload, "Failed to install update"}, {UpdaterPhase::NoUpdate, "Loading..."},
    };
    engine::App app = loading_app();
    app.update();
    // No phase has been set yet, so this pins the text the screen starts with.
    EXPECT_EQ(status(app), "Checking for updates...");
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "3.0.17-Desktop"));
    for (auto [phase, text] : table) {
        set_phase(app, phase);
        app.update();
        EXPECT_EQ(status(app), text);
    }
    // Assets still loading: the screen stays.
    EXPECT_EQ(app_state(app), AppState::Loading);
}

TEST(LoadingScreen, LeavesForTheSiteViewOnlyWithAssetsInAndNoUpdate)
{
    engine::App app = loading_app();
    app.update();
    set_phase(app, UpdaterPhase::FailedToCheck);
    complete_assets(app);
    // A permitted exit takes two updates, so three rule out that the app is merely late in
    // leaving.
    for (int i = 0; i < 3; ++i)
        app.update();
    EXPECT_EQ(app_state(app), AppState::Loading);
    EXPECT_EQ(status(app), "Failed to check for updates");

    set_phase(app, UpdaterPhase::NoUpdate);
    app.update();
    // This update applies NoUpdate and the screen asks to leave, but the request is applied by the
    // next update, so the text is still there.
    EXPECT_EQ(status(app), "Loading...");
    app.update();
    EXPECT_EQ(app_state(app), AppState::Webview);
    // Both roots were scoped to Loading.
    EXPECT_TRUE(texts(app.world()).empty());
    EXPECT_EQ(quorvex::testing::count<engine::ui::Node>(app.world()), 0u);
}

TEST(LoadingScreen, NoUpdateBeforeTheAssetsKeepsLoading)
{
    engine::App app = loading_app();
    set_phase(app, UpdaterPhase::NoUpdate);
    for (int i = 0; i < 3; ++i)
        app.update();
    EXPECT_EQ(status(app), "Loading...");
    EXPECT_EQ(app_state(app), AppState::Loading);
    complete_assets(app);
    app.update();
    app.update();
    EXPECT_EQ(app_state(app), AppState::Webview);
}

TEST(LoadingScreen, RootFillsTheViewportAndCentresTheStatus)
{
    engine::App app = loading_app();
    set_phase(app, UpdaterPhase::NoUpdate);
    // The text has no width until its font is loaded and laid out; testing e first covers frames
    // in which the text doesn't exist yet.
    const auto font_loaded = [&] {
        auto e = find_text(app.world(), "Loading...");
        return e && app.world().get<engine::ui::ComputedNode>(*e)->width > 0;
    };
    quorvex::testing::update_until(app, font_loaded);
    const engine::Entity text = *find_text(app.world(), "Loading...");
    const auto& box = *app.world().get<engine::ui::ComputedNode>(text);
    // The view is 320 x 180, so its centre is (160, 90); a box 38.4 high spans about 70.8 to
    // 109.2.
    EXPECT_NEAR(box.x + box.width / 2, 160, 1);
    EXPECT_NEAR(box.y + box.height / 2, 90, 1);
    EXPECT_FLOAT_EQ(box.height, 32 * 1.2f);
    const auto* parent = app.world().get<engine::Parent>(text);
    ASSERT_TRUE(parent);
    const auto& root = *app.world().get<engine::ui::ComputedNode>(parent->entity);
    EXPECT_EQ(root.width, 320);
    EXPECT_EQ(root.height, 180);
    // The version text sits in the bottom left corner: its lower edge on 180, its left edge 4 in.
    const auto& version = *app.world().get<engine::ui::ComputedNode>(*find_text(app.world(), "3.0.17-Desktop"));
    EXPECT_NEAR(version.y + version.height, 180, 0.01);
    EXPECT_NEAR(version.x, 4, 0.01);
}

TEST(LoadingScreen, Screenshots)
{
    engine::App app = loading_app();
    const std::pair<UpdaterPhase, const char*> table[] = {
        {UpdaterPhase::CheckingForUpdates, "loading_checking"}, {UpdaterPhase::Updating, "loading_updating"},
        {UpdaterPhase::Updated, "loading_updated"},             {UpdaterPhase::FailedToCheck, "loading_failed_to_check"},
        {UpdaterPhase::FailedToDownload, "loading_failed_to_download"}, {UpdaterPhase::NoUpdate, "loading_no_update"},
    };
    for (auto [phase, name] : table) {
        set_phase(app, phase);
        // Waiting for this phase's own text keeps the previous phase's picture from being drawn,
        // since one app runs through the whole table.
        const std::string want(loading::status_text(phase));
        quorvex::testing::update_until(app, [&] {
            auto e = find_text(app.world(), want);
            return e && app.world().get<engine::ui::ComputedNode>(*e)->width > 0;
        });
        quorvex::testing::expect_matches_reference(quorvex::testing::draw(app.world()), name);
    }
}
