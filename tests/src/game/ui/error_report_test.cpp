/*
 * Drives the error screen from a report to the way out of it. A report is queued as a command,
 * flushed into the world and turned into the ErrorReport state and its screen by later updates, so
 * the tests settle the layout before they read boxes, press the button or draw. Text lookups find
 * the nodes, and the button is reached as the parent of its label. The last tests render the
 * screen, check its contrast over a white picture and compare it with reference images.
 */
#include "ui_fixture.hpp"

#include "engine/ecs/observer.hpp"
#include "quorvex/game/ui/components.hpp"
#include "quorvex/game/ui/error_report.hpp"

using namespace quorvex::game::ui::error_report;
using quorvex::game::state::AppState;
using quorvex::testing::find_text;

namespace {

// The plugin alone is not enough for the hover check further down: the button's colour changes
// through these two observers, which are added here by hand.
engine::App error_app()
{
    engine::App app = quorvex::testing::make_ui_app();
    app.add_plugins(ErrorReportPlugin{});
    app.world().add_observer<engine::ui::PointerOver>(quorvex::game::ui::components::button::button_on_pointer_over);
    app.world().add_observer<engine::ui::PointerOut>(quorvex::game::ui::components::button::button_on_pointer_out);
    return app;
}

// The flush applies the report to the world at once, but the screen appears only with later
// updates. Two calls in a row therefore fall into the same frame.
void report(engine::App& app, std::string message, ErrorKind kind)
{
    engine::Commands commands = app.world().commands();
    report_error(commands, std::move(message), kind);
    app.world().flush();
}

AppState app_state(engine::App& app) { return app.world().resource<engine::State<AppState>>().get(); }

// Waits until the screen's texts are laid out with their fonts.
void settle(engine::App& app, std::string_view title_text)
{
    // The text is looked up anew each time, because it does not exist until the state change has
    // built the screen.
    quorvex::testing::update_until(app, [&] {
        auto e = find_text(app.world(), title_text);
        return e && app.world().get<engine::ui::ComputedNode>(*e)->width > 0;
    });
}

// The text must already be on the screen, as both lookups are dereferenced directly, so call
// settle first. The reference points at the live component and not at a copy.
const engine::ui::ComputedNode& box(engine::App& app, std::string_view text)
{
    return *app.world().get<engine::ui::ComputedNode>(*find_text(app.world(), text));
}

} // namespace

// Both reports are logged, each once: the screen shows only the last, and none after it is left.
TEST(ErrorReport, TheLastReportOfAFrameIsShownAndEveryReportLoggedOnce)
{
    engine::App app = error_app();
    app.update();
    // Capturing starts before the reports and ends after the screen has settled, so a line logged
    // again by a later frame would be counted too.
    testing::internal::CaptureStderr();
    report(app, "first", ErrorKind::Network);
    report(app, "second", ErrorKind::UnsupportedDrill);
    settle(app, "Unsupported drill");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(app_state(app), AppState::ErrorReport);
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "second"));
    EXPECT_FALSE(quorvex::testing::has_text(app.world(), "first"));
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "Back to menu"));
    for (const std::string line : {"A network error has occurred. first", "Unsupported drill second"}) {
        std::size_t seen = 0;
        // Counts the occurrences by searching on from one character past the last match. A logged
        // line is the title, a space and the message.
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++seen;
        EXPECT_EQ(seen, 1U) << line << "\n" << log;
    }
}

TEST(ErrorReport, TitleAndButtonByKind)
{
    // Fatal is the one kind that offers no way back to the menu.
    const std::tuple<ErrorKind, const char*, const char*> table[] = {
        {ErrorKind::Fatal, "A fatal error has occurred.", "Exit"},
        {ErrorKind::UnsupportedDrill, "Unsupported drill", "Back to menu"},
        {ErrorKind::Network, "A network error has occurred.", "Back to menu"},
        {ErrorKind::General, "An error has occurred.", "Back to menu"},
    };
    for (auto [kind, title_text, button] : table) {
        EXPECT_STREQ(title(kind), title_text);
        EXPECT_STREQ(button_label(kind), button);
    }
}

TEST(ErrorReport, EnteringWithoutAReportShowsTheGeneralTitle)
{
    engine::App app = error_app();
    app.update();
    // Enters the state directly and skips report_error, so there is neither kind nor message, and
    // the screen falls back to the general title and the menu button.
    app.world().resource_mut<engine::NextState<AppState>>().set(AppState::ErrorReport);
    settle(app, "An error has occurred.");
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), "Back to menu"));
    EXPECT_TRUE(quorvex::testing::has_text(app.world(), ""));
}

TEST(ErrorReport, ButtonAboveTitleAboveMessageCentredAtTheTop)
{
    engine::App app = error_app();
    app.update();
    report(app, "Failed to download map file", ErrorKind::Network);
    settle(app, "A network error has occurred.");
    const auto& button_text = box(app, "Back to menu");
    const auto& title_box = box(app, "A network error has occurred.");
    const auto& message = box(app, "Failed to download map file");
    // The label is a child of the button, so its parent is the entity whose box has the 300 px
    // width and the outer edges.
    const engine::Entity button = app.world().get<engine::Parent>(*find_text(app.world(), "Back to menu"))->entity;
    const auto& button_box = *app.world().get<engine::ui::ComputedNode>(button);
    EXPECT_FLOAT_EQ(button_box.y, 32);
    EXPECT_FLOAT_EQ(button_box.width, 300);
    // The centre is half of the 320 px wide viewport.
    EXPECT_NEAR(button_box.x + button_box.width / 2, 160, 0.5);
    EXPECT_NEAR(button_text.x + button_text.width / 2, 160, 0.5);
    // The same 32 px gap separates the window's top from the button, the button from the title and
    // the title from the message.
    EXPECT_NEAR(title_box.y, button_box.y + button_box.height + 32, 0.01);
    EXPECT_NEAR(message.y, title_box.y + title_box.height + 32, 0.01);
    EXPECT_NEAR(title_box.x + title_box.width / 2, 160, 0.5);
    EXPECT_NEAR(message.x + message.width / 2, 160, 0.5);
}

TEST(ErrorReport, ButtonsLeadBackOrExit)
{
    for (ErrorKind kind : {ErrorKind::Fatal, ErrorKind::General}) {
        engine::App app = error_app();
        app.update();
        report(app, "boom", kind);
        settle(app, title(kind));
        const engine::Entity button = app.world().get<engine::Parent>(*find_text(app.world(), button_label(kind)))->entity;
        const auto& b = *app.world().get<engine::ui::ComputedNode>(button);
        auto& pointer = app.world().resource_mut<engine::ui::PointerState>();
        // Over the label: the label lets the pointer through to the button.
        const auto& label = box(app, button_label(kind));
        pointer.x = label.x + 2;
        pointer.y = label.y + label.height / 2;
        app.update();
        EXPECT_EQ(app.world().get<engine::ui::BackgroundColor>(button)->color, quorvex::game::ui::palette::hover);
        // Moves off the label to the button's left edge, so the press lands on the button's own
        // area.
        pointer.x = b.x + 1;
        auto& p = app.world().resource_mut<engine::ui::PointerState>();
        // Press and release need an update each, and the just_ flags are cleared by hand in
        // between. Left set, they would count as another press or release in the next frame.
        p.just_pressed = p.pressed = true;
        app.update();
        p.just_pressed = p.pressed = false;
        p.just_released = true;
        app.update();
        p.just_released = false;
        if (kind == ErrorKind::Fatal) {
            const auto exit = app.should_exit();
            ASSERT_TRUE(exit);
            EXPECT_EQ(exit->code, 0);
        } else {
            // The release only asks for the new state. One more update enters it and takes the
            // error screen down.
            app.update();
            EXPECT_EQ(app_state(app), AppState::Webview);
            EXPECT_FALSE(quorvex::testing::has_text(app.world(), "boom"));
            EXPECT_FALSE(quorvex::testing::has_text(app.world(), "3.0.17-Desktop"));
        }
    }
}

// A map that failed to download over a bright level: the screen's white title and message stay
// readable over the light picture behind them, which the screen veils in dark.
TEST(ErrorReport, ReadableOverALightScene)
{
    engine::App app = error_app();
    // A 1280 x 720 window drawn at half size.
    app.insert_resource(engine::ui::Viewport{640, 360, 0.5f});
    engine::ui::Node full;
    full.position_type = engine::ui::PositionType::Absolute;
    full.width = engine::ui::Val::percent(100);
    full.height = engine::ui::Val::percent(100);
    // The last frame's picture, white as the sky of a bright level; it stands under the screen.
    app.world().spawn(full, engine::ui::BackgroundColor{engine::ui::Color::white()}, engine::ui::ZIndex{-1});
    app.update();
    report(app, "Failed to download map file", ErrorKind::Network);
    settle(app, title(ErrorKind::Network));
    // The title and the message are measured separately, and both are needed in the drawing.
    settle(app, "Failed to download map file");
    const engine::render::Image picture = quorvex::testing::draw(app.world());
    ASSERT_EQ(picture.data.size(), std::size_t(picture.width) * picture.height * 4);
    // Four bytes make a pixel, row after row, and alpha is left out of the result. In a picture
    // 640 wide, the point (8, 180) starts at (180 * 640 + 8) * 4 = 460832. Nothing is clamped
    // here, so callers have to stay inside the picture.
    const auto pixel = [&](float x, float y) {
        const std::size_t at = (std::size_t(y) * picture.width + std::size_t(x)) * 4;
        return std::array{int(picture.data[at]), int(picture.data[at + 1]), int(picture.data[at + 2])};
    };
    // Between and beside the texts: the veiled picture, dark enough for white text.
    for (auto [x, y] : {std::pair{8.0f, 180.0f}, {632.0f, 340.0f}, {320.0f, 300.0f}})
        for (int channel : pixel(x, y)) EXPECT_LT(channel, 64) << x << "," << y;
    // The texts themselves stand out white.
    for (std::string_view text : {std::string_view(title(ErrorKind::Network)), std::string_view("Failed to download map file")}) {
        const auto& b = box(app, text);
        // Takes the brightest red value in the text's box, since most of the box is background.
        // Red alone is enough, because the veiled picture stays below 64 in each channel checked
        // above. The loops cut the box to the picture's edges, which keeps pixel within the data.
        int brightest = 0;
        for (float y = std::max(b.y, 0.0f); y < std::min(b.y + b.height, float(picture.height)); ++y)
            for (float x = std::max(b.x, 0.0f); x < std::min(b.x + b.width, float(picture.width)); ++x)
                brightest = std::max(brightest, pixel(x, y)[0]);
        EXPECT_GT(brightest, 200) << text;
    }
    quorvex::testing::expect_matches_reference(picture, "error_network_light_scene");
}

TEST(ErrorReport, Screenshots)
{
    const std::pair<ErrorKind, const char*> table[] = {
        {ErrorKind::Fatal, "error_fatal"},
        {ErrorKind::UnsupportedDrill, "error_unsupported_drill"},
        {ErrorKind::Network, "error_network"},
        {ErrorKind::General, "error_general"},
    };
    for (auto [kind, name] : table) {
        engine::App app = error_app();
        app.update();
        report(app, kind == ErrorKind::Network ? "Failed to download map file" : "Invalid game settings", kind);
        // Both texts have to be laid out before drawing, or the image could lack one of them and
        // differ from the reference.
        settle(app, title(kind));
        settle(app, button_label(kind));
        quorvex::testing::expect_matches_reference(quorvex::testing::draw(app.world()), name);
    }
}
