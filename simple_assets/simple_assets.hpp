#pragma once

#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/state/state.hpp"

namespace simple_assets {

// One field of an asset collection: its name, the handle member it fills and the asset path it
// is loaded from. A field declared without a path cannot be filled.
template <class C, class A>
struct AssetField {
    const char* name;
    engine::asset::Handle<A> C::*member;
    const char* path;
};

// An asset collection is a record of handles of one asset type A that lists its fields, in
// declaration order, as `static constexpr std::array<AssetField<C, A>, N> asset_fields`.
template <class C, class A>
concept AssetCollection = requires {
    { C::asset_fields[0] } -> std::convertible_to<AssetField<C, A>>;
    { C::asset_fields.size() } -> std::convertible_to<std::size_t>;
};

// Every handle any collection requested, in request order. Strong handles: the assets stay
// loaded for the life of the program.
struct AssetProgressTracker {
    std::vector<engine::asset::UntypedHandle> handles;

    // True when every tracked handle is loaded (and for none).
    bool all_loaded(const engine::asset::AssetServer& server) const;
    // The error of the first failed handle in request order.
    std::optional<std::string> first_failure(const engine::asset::AssetServer& server) const;
    // Loaded handles over all handles; 1 for none.
    float progress(const engine::asset::AssetServer& server) const;
};

struct SimpleAssetsPlugin {
    void build(engine::App& app);
};

[[noreturn]] void panic_unfilled_collection();

// Requests every path of the collection, records the handles and queues the collection's
// insertion as a resource.
template <class C, class A>
void load_asset_collection(engine::Commands commands, engine::Res<engine::asset::AssetServer> server,
                           engine::ResMut<AssetProgressTracker> tracker)
{
    static_assert(std::is_class_v<C>, "AssetCollection can only be implemented on struct types.");
    static_assert(AssetCollection<C, A>, "an asset collection lists its fields in C::asset_fields");
    C collection{};
    bool unfilled = false;
    for (const AssetField<C, A>& field : C::asset_fields) {
        if (!field.path) {
            unfilled = true;
            continue;
        }
        engine::asset::Handle<A> handle = server->template load<A>(field.path);
        tracker->handles.push_back(handle.untyped());
        collection.*(field.member) = std::move(handle);
    }
    if (unfilled)
        panic_unfilled_collection();
    commands.insert_resource(std::move(collection));
}

// Each frame while the `while_in` state holds, requests `next` once every tracked handle is loaded.
template <class Next, class WhileIn>
engine::App& state_after_assets_load(engine::App& app, Next next, WhileIn while_in)
{
    app.add_systems(engine::Update,
                    engine::system([next](engine::Res<engine::asset::AssetServer> server,
                                          engine::Res<AssetProgressTracker> tracker, engine::NextState<Next>& state) {
                        if (tracker->all_loaded(*server))
                            state.set(next);
                    }).run_if(engine::in_state(while_in)));
    return app;
}

} // namespace simple_assets
