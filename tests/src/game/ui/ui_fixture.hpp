#pragma once
// An app with the interface, the program's states, the built-in fonts and a 320 x 180 viewport,
// stepped by hand; and a headless GL context that draws its nodes into a picture.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "assets/builtin_assets.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/headless.hpp"
#include "engine/state/state.hpp"
#include "engine/ui/paint.hpp"
#include "engine/ui/plugin.hpp"
#include "quorvex/game/assets/fonts.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::testing {

inline engine::App make_ui_app()
{
    engine::App app;
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(16)));
    app.add_plugins(engine::asset::EmbeddedAssetPlugin{builtin_assets::registry()}, engine::asset::AssetPlugin{},
                    engine::ui::UiPlugin{});
    app.insert_resource(engine::ui::Viewport{320, 180, 1});
    auto bytes = builtin_assets::find("fonts/Rubik-Regular.ttf");
    app.world().resource_mut<engine::asset::Assets<engine::asset::Font>>().insert(
        engine::ui::default_font().id(), engine::asset::Font{{bytes->begin(), bytes->end()}});
    game::state::add_states(app);
    app.add_systems(engine::OnEnter(game::state::AppState::Loading), game::assets::fonts::load_fonts);
    return app;
}

// Steps until `done` holds (asset loads finish on other threads); fails after two seconds.
template <class F>
void update_until(engine::App& app, F done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        app.update();
        if (done())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the app did not settle";
}

// Steps until every text has been laid out and every image of an image node has arrived (the
// collection of images may be in before the images themselves): a picture drawn then holds all
// of them.
inline void update_until_drawable(engine::App& app)
{
    update_until(app, [&] {
        for (auto [e, text, box] :
             app.world().query<engine::Entity, const engine::ui::Text&, const engine::ui::ComputedNode&>())
            if (!text.text.empty() && box.width <= 0)
                return false;
        const auto& images = app.world().resource<engine::asset::Assets<engine::asset::Image>>();
        for (const engine::ui::ImageNode& image : app.world().query<const engine::ui::ImageNode&>())
            if (images.get(image.image) == nullptr)
                return false;
        return true;
    });
}

// Every text of the world, in spawn order.
inline std::vector<std::string> texts(engine::World& world)
{
    std::vector<std::string> out;
    for (auto [e, text] : world.query<engine::Entity, const engine::ui::Text&>())
        out.push_back(text.text);
    return out;
}

template <class T>
std::size_t count(engine::World& world)
{
    std::size_t n = 0;
    for (auto e : world.query<engine::Entity, engine::With<T>>()) {
        (void)e;
        ++n;
    }
    return n;
}

inline std::optional<engine::Entity> find_text(engine::World& world, std::string_view content)
{
    for (auto [e, text] : world.query<engine::Entity, const engine::ui::Text&>())
        if (text.text == content)
            return e;
    return std::nullopt;
}

inline bool has_text(engine::World& world, std::string_view content) { return find_text(world, content).has_value(); }

// Draws the nodes over the window's plain background colour into an sRGB RGBA8 picture.
engine::render::Image draw(engine::World& world);

// Compares with tests/src/game/ui/<name>.png; QV_UPDATE_REFERENCES=1 writes it instead. Up to
// `strong_share` of the pixels may differ strongly (text drawn a little differently); a picture
// whose small parts matter (the HUD's images at a quarter size) allows fewer.
void expect_matches_reference(const engine::render::Image& actual, const std::string& name,
                              double strong_share = 0.01);

} // namespace quorvex::testing
