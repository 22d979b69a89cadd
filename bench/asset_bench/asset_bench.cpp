// Loading every built-in asset collection from the embedded source, as the program does at start:
// from the first request to the moment the last asset sits in its store.
#include <benchmark/benchmark.h>

#include <thread>

#include "assets/builtin_assets.hpp"
#include "engine/asset/loaders.hpp"
#include "engine/asset/server.hpp"
#include "quorvex/game/assets/collections.hpp"

namespace ea = engine::asset;
using namespace quorvex::game::assets;

namespace {

// Asks for every path in the collection's asset_fields as asset type A and keeps the untyped
// handles, so that one loop can poll the loads of all four asset types.
template <class C, class A>
void request(const ea::AssetServer& server, std::vector<ea::UntypedHandle>& handles)
{
    for (const auto& field : C::asset_fields)
        handles.push_back(server.load<A>(field.path).untyped());
}

void load_builtin_collections(benchmark::State& state)
{
    // The server, sources and stores are rebuilt in every iteration, so no load is answered from
    // an earlier one, and their set-up counts in the time. The registry is shared, so only its
    // first use pays for building it.
    for (auto _ : state) {
        ea::AssetSourceBuilders sources;
        sources.set_default(ea::embedded_asset_source(quorvex::builtin_assets::registry()));
        ea::AssetServer server(sources);
        ea::register_default_loaders(server);
        ea::Assets<ea::Image> images;
        ea::Assets<ea::AudioSource> audio;
        ea::Assets<ea::GltfScene> scenes;
        ea::Assets<ea::GltfAnimation> clips;
        server.register_asset(images);
        server.register_asset(audio);
        server.register_asset(scenes);
        server.register_asset(clips);

        std::vector<ea::UntypedHandle> handles;
        request<ImageAssets, ea::Image>(server, handles);
        request<AudioAssets, ea::AudioSource>(server, handles);
        request<ModelAssets, ea::GltfScene>(server, handles);
        request<AnimationAssets, ea::GltfAnimation>(server, handles);
        bool done = false;
        while (!done) {
            server.apply_loaded(images);
            server.apply_loaded(audio);
            server.apply_loaded(scenes);
            server.apply_loaded(clips);
            // Starts true for each pass; a single handle that is not loaded yet turns it false and
            // causes another round of apply_loaded.
            done = true;
            for (const auto& h : handles) {
                const ea::LoadState loaded = server.load_state(h.id());
                // A failed asset would otherwise keep this loop waiting, so the first failure ends
                // the benchmark with its message.
                if (loaded.is_failed()) {
                    state.SkipWithError(loaded.error().c_str());
                    return;
                }
                done = done && loaded.is_loaded();
            }
            // Lets other threads run between passes rather than polling without a pause.
            if (!done)
                std::this_thread::yield();
        }
        benchmark::DoNotOptimize(handles.data());
    }
}
BENCHMARK(load_builtin_collections)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
