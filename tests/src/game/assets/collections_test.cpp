/*
 * Runs the start-up asset loading in a headless app and checks how it ends: completed, failed or
 * with nothing to load. Collection systems request files in PreStartup, a shared tracker holds the
 * handles, and the load phase follows that tracker while frames are pumped. A failed file takes
 * the app out of Loading into the error report instead. One test swaps in a gated image loader,
 * which must be registered before the first frame because that frame requests the images.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "assets/builtin_assets.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/asset/plugin.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/assets/collections.hpp"
#include "quorvex/game/assets/error.hpp"
#include "quorvex/game/assets/fonts.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/ui/error_report.hpp"
#include "simple_assets/simple_assets.hpp"

using namespace quorvex::game::assets;
using quorvex::game::state::AppState;
using quorvex::game::state::LoadPhase;
using simple_assets::AssetProgressTracker;
using simple_assets::load_asset_collection;
namespace ea = engine::asset;

namespace {

// A collection with an empty field table, so loading it requests no file and adds no handle to the
// tracker.
struct NoPaths {
    static constexpr std::array<AssetField<NoPaths, ea::Image>, 0> asset_fields{};
};

// The start-up of the program's asset loading: embedded source, collections, load phase, errors.
engine::App make_app(std::shared_ptr<const ea::EmbeddedAssetRegistry> registry, bool builtin_collections = true)
{
    engine::App app;
    // Each update advances app time by a fixed 16 ms, independent of how long the frame really
    // took.
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(16)));
    app.add_plugins(ea::EmbeddedAssetPlugin{std::move(registry)}, ea::AssetPlugin{}, simple_assets::SimpleAssetsPlugin{});
    app.init_state(AppState::Loading);
    // The load phase is a sub-state of AppState::Loading, so its resource is gone once the app
    // leaves that state. The tests use this to tell a failed load from a finished one.
    app.add_sub_state<LoadPhase>(AppState::Loading, LoadPhase::Loading);
    if (builtin_collections)
        app.add_systems(engine::PreStartup, load_asset_collection<ImageAssets, ea::Image>,
                        load_asset_collection<AudioAssets, ea::AudioSource>,
                        load_asset_collection<ModelAssets, ea::GltfScene>,
                        load_asset_collection<AnimationAssets, ea::GltfAnimation>);
    else
        app.add_systems(engine::PreStartup, load_asset_collection<NoPaths, ea::Image>);
    // The phase to enter comes first, then the phase in which the tracker is watched.
    simple_assets::state_after_assets_load(app, LoadPhase::Complete, LoadPhase::Loading);
    app.add_systems(engine::Update, engine::system(error::check_asset_errors).run_if(engine::in_state(LoadPhase::Loading)));
    app.add_systems(engine::OnEnter(AppState::Loading), fonts::load_fonts);
    return app;
}

// The image loader behind a gate the test holds: image loads wait there until the gate opens; it
// gives way after a minute, should the thread that waits be the one that has to open it.
class ImageGate : public ea::AssetLoader {
public:
    std::string name() const override { return "image"; }
    std::vector<std::string> extensions() const override { return {"png", "jpg", "jpeg", "ktx2"}; }
    ea::AssetTypeId asset_type() const override { return ea::asset_type_id<ea::Image>(); }
    std::expected<ea::LoadedAsset, std::string> load(std::span<const std::uint8_t> bytes, const ea::LoadContext& ctx) const override
    {
        {
            std::unique_lock lock(mutex_);
            // Recording the thread lets the test prove afterwards that no image was decoded on the
            // frame thread.
            threads_.insert(std::this_thread::get_id());
            ++held_;
            changed_.notify_all();
            // The predicate makes a load that arrives after opening pass straight through. On
            // timeout the load opens the gate for later arrivals too, so they don't each wait a
            // minute, and records that it gave way.
            if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return open_; }))
                gave_way_ = open_ = true;
        }
        // Decoding happens after the lock's scope has ended, so loads don't serialize on the mutex
        // and the test can still query the gate.
        auto image = ea::decode_image(bytes, ctx.settings_json, ctx.path.extension());
        if (!image)
            return std::unexpected(image.error());
        return ea::LoadedAsset::of(std::move(*image));
    }

    // Waits until a load is held at the gate; false when none came within half a minute.
    bool wait_held() const
    {
        std::unique_lock lock(mutex_);
        // The count is never lowered, so this means that a load has reached the gate, even if it
        // has since moved on.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_ > 0; });
    }
    // Opens the gate; false when a load had already given way.
    bool open() const
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
        return !gave_way_;
    }
    std::set<std::thread::id> threads() const
    {
        // The set is copied under the lock, because other loads may still be inserting into it.
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // The loader interface's load is const, so the gate's state has to be mutable to change there.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool open_ = false;
    mutable bool gave_way_ = false;
    mutable int held_ = 0;
    mutable std::set<std::thread::id> threads_;
};

std::optional<LoadPhase> load_phase(engine::App& app)
{
    const auto* state = app.world().get_resource<engine::State<LoadPhase>>();
    // Empty when the sub-state does not exist, which is the case outside AppState::Loading.
    return state ? std::optional(state->get()) : std::nullopt;
}

// Frames until the load phase completes or the app leaves Loading; the time it took.
std::chrono::milliseconds run_until_settled(engine::App& app, std::vector<float>* progress = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    // Reaching the deadline is not reported, so callers must check the phase themselves
    // afterwards.
    const auto deadline = start + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        app.update();
        // Sampled before the exit check, so the frame that completes the phase is included as the
        // last entry.
        if (progress)
            progress->push_back(app.world().resource<AssetProgressTracker>().progress(app.world().resource<ea::AssetServer>()));
        // An empty optional also differs from Loading, so leaving AppState::Loading ends the loop
        // just as completion does.
        if (load_phase(app) != LoadPhase::Loading)
            break;
        // A short pause gives the loader threads time between frames instead of spinning.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

} // namespace

TEST(BuiltinCollections, LoadEveryFileAndCompleteTheLoadPhase)
{
    engine::App app = make_app(quorvex::builtin_assets::registry());
    const auto gate = std::make_shared<ImageGate>();
    // Must come before the first update, which requests the images, and must win over the loader
    // already there for the same extensions; otherwise no load would reach the gate.
    app.world().resource_mut<ea::AssetServer>().register_loader(gate);
    app.update();
    // The images are decoded off the frame thread: frames go on while they are held, and the
    // load phase waits for them.
    ASSERT_TRUE(gate->wait_held());
    for (int i = 0; i < 20; ++i) {
        app.update();
        EXPECT_EQ(load_phase(app), LoadPhase::Loading);
    }
    // If a frame had blocked on an image, the gate would have given way after a minute and this
    // would be false.
    EXPECT_TRUE(gate->open()) << "every frame returned while the images were held";
    EXPECT_FALSE(gate->threads().contains(std::this_thread::get_id()));

    std::vector<float> progress;
    const auto took = run_until_settled(app, &progress);
    std::printf("loading all built-in collections took %lld ms over %zu frames\n", (long long)took.count(), progress.size());

    ASSERT_EQ(load_phase(app), LoadPhase::Complete);
    EXPECT_FALSE(app.world().contains_resource<quorvex::game::ui::error_report::ErrorReport>());
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    // Progress may stand still between frames but must never fall back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    const auto& tracker = app.world().resource<AssetProgressTracker>();
    // The tracker holds one handle per requested file across the four collections, 29 in total.
    // Adding or removing a collection field means changing this sum.
    EXPECT_EQ(tracker.handles.size(), 14u + 12u + 1u + 2u);
    for (const auto& h : tracker.handles)
        EXPECT_TRUE(h.is_strong());

    const auto& images = app.world().resource<ImageAssets>();
    const auto* sky = app.world().resource<ea::Assets<ea::Image>>().get(images.skybox_specular);
    ASSERT_NE(sky, nullptr);
    // A skybox needs a cube view, so this shows that the image's settings reached the decoder, not
    // just its pixels.
    EXPECT_EQ(sky->view_dimension, ea::TextureViewDimension::Cube);
    const auto& audio = app.world().resource<AudioAssets>();
    EXPECT_EQ(app.world().resource<ea::Assets<ea::AudioSource>>().get(audio.music)->format, ea::AudioSource::Format::Mp3);
    EXPECT_EQ(app.world().resource<ea::Assets<ea::AudioSource>>().get(audio.hit)->format, ea::AudioSource::Format::OggVorbis);
    const auto& anims = app.world().resource<AnimationAssets>();
    const auto& clips = app.world().resource<ea::Assets<ea::GltfAnimation>>();
    // Checking the clip names catches two animation handles that were swapped, which a null check
    // would miss.
    EXPECT_EQ(clips.get(anims.arms_zoom)->name, "zoom");
    EXPECT_EQ(clips.get(anims.arms_reload)->name, "reload");
    const auto& model = app.world().resource<ModelAssets>();
    EXPECT_NE(app.world().resource<ea::Assets<ea::GltfScene>>().get(model.arms), nullptr);
}

TEST(BuiltinCollections, FontsAreThereBeforeAnyCollectionLoads)
{
    engine::App app = make_app(quorvex::builtin_assets::registry());
    // A single frame is enough, since fonts are loaded on entering AppState::Loading and don't
    // wait for the tracker.
    app.update();
    ASSERT_TRUE(app.world().contains_resource<FontAssets>());
    const auto& fonts = app.world().resource<FontAssets>();
    const auto& store = app.world().resource<ea::Assets<ea::Font>>();
    const auto medium = quorvex::builtin_assets::find("fonts/Rubik-Medium.ttf");
    ASSERT_TRUE(medium);
    // Comparing the bytes shows that the handle leads to the right file, not merely to some font.
    EXPECT_TRUE(std::ranges::equal(store.get(fonts.rubik_medium)->data, *medium));
    EXPECT_NE(store.get(fonts.poppins_bold), nullptr);
    EXPECT_NE(store.get(fonts.poppins_bold_italic), nullptr);
}

TEST(BuiltinCollections, FirstRequestedBrokenFileIsReportedAsFatal)
{
    auto registry = std::make_shared<ea::EmbeddedAssetRegistry>();
    const auto files = quorvex::builtin_assets::files();
    registry->insert_all(files.data(), files.size());
    // Static storage keeps the bytes alive for any loader thread that reads them after the test
    // body has moved on.
    static const std::uint8_t garbage[] = "this is not an image";
    // These inserts come after the built-in files, so the broken bytes take the place of the real
    // images under the same paths.
    registry->insert("images/tracer.png", garbage, sizeof garbage);
    registry->insert("images/smoke.png", garbage, sizeof garbage);

    engine::App app = make_app(registry);
    run_until_settled(app);

    // Both an absent phase and one still loading would pass here; the report and the app state
    // below settle which it was.
    EXPECT_NE(load_phase(app), LoadPhase::Complete);
    const auto* report = app.world().get_resource<quorvex::game::ui::error_report::ErrorReport>();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->kind, quorvex::game::ui::error_report::ErrorKind::Fatal);
    // Loads finish in any order: the screen names the failure seen first ...
    EXPECT_TRUE(report->message.find("images/smoke.png") != std::string::npos ||
                report->message.find("images/tracer.png") != std::string::npos)
        << report->message;
    // ... and once both have failed, the first in request order is the one named.
    const auto& images = app.world().resource<ImageAssets>();
    const auto& server = app.world().resource<ea::AssetServer>();
    // Polls without running frames, for at most 10000 pauses of 200 microseconds, about two
    // seconds or more. Both loads must have ended, or the failure found next could depend on
    // timing.
    for (int i = 0; i < 10000 && (server.load_state(images.smoke.untyped_id()).is_loading() ||
                                  server.load_state(images.tracer.untyped_id()).is_loading());
         ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto first = app.world().resource<AssetProgressTracker>().first_failure(server);
    ASSERT_TRUE(first);
    // Smoke is named although tracer was inserted first above, so the order of requests counts and
    // not the order in the registry.
    EXPECT_NE(first->find("images/smoke.png"), std::string::npos) << *first;
    EXPECT_EQ(app.world().resource<engine::State<AppState>>().get(), AppState::ErrorReport);
    // A failed load is finished but does not count as loaded, so the phase can't complete over an
    // error.
    EXPECT_FALSE(app.world().resource<AssetProgressTracker>().all_loaded(app.world().resource<ea::AssetServer>()));
}

TEST(BuiltinCollections, EmptyCollectionCompletesAtOnce)
{
    // Passing false swaps the four built-in collections for NoPaths.
    engine::App app = make_app(quorvex::builtin_assets::registry(), false);
    app.update();
    // Two frames are allowed: one to run the start-up systems and one for the phase change to take
    // effect.
    app.update();
    EXPECT_TRUE(app.world().contains_resource<NoPaths>());
    EXPECT_TRUE(app.world().resource<AssetProgressTracker>().handles.empty());
    // An empty tracker has to count as fully loaded, or a program without assets would stay in
    // Loading.
    EXPECT_EQ(load_phase(app), LoadPhase::Complete);
}
