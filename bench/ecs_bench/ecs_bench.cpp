// Core ECS costs: iterating a million entities, creating and destroying them, and a sparse tag
// query. Run: build/rel/bench/ecs_bench/ecs_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/ecs/world.hpp"

namespace {
using namespace engine;

struct Position {
    float x = 0, y = 0, z = 0;
};
struct Velocity {
    float x = 1, y = 2, z = 3;
};
struct Tag {};

constexpr int million = 1'000'000;

std::unique_ptr<World> world_with(int n) {
    auto world = std::make_unique<World>();
    for (int i = 0; i < n; ++i) world->spawn(Position{}, Velocity{});
    return world;
}

// Each pass runs like a system: a fresh tick, so every write stamps its change tick.
void iterate_range_for(benchmark::State& state) {
    auto world = world_with(million);
    for (auto _ : state) {
        Tick now = world->increment_change_tick();
        for (auto [p, v] : Query<Position&, const Velocity&>(*world, now - 1, now)) {
            p.x += v.x;
            p.y += v.y;
            p.z += v.z;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * million);
}
BENCHMARK(iterate_range_for)->Unit(benchmark::kMillisecond);

// Passes over the world with each(), as many as the benchmark asks for.
void each_passes(benchmark::State& state, World& world) {
    for (auto _ : state) {
        Tick now = world.increment_change_tick();
        Query<Position&, const Velocity&>(world, now - 1, now).each([](Position& p, const Velocity& v) {
            p.x += v.x;
            p.y += v.y;
            p.z += v.z;
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * million);
}

void iterate_each(benchmark::State& state) { each_passes(state, *world_with(million)); }
BENCHMARK(iterate_each)->Unit(benchmark::kMillisecond);

// The same pass when the two storages do not hold the same entities (the first entity has no
// Velocity), so every Position is found through the sparse index.
void iterate_each_looked_up(benchmark::State& state) {
    auto world = std::make_unique<World>();
    world->spawn(Position{});
    for (int i = 1; i < million; ++i) world->spawn(Position{}, Velocity{});
    each_passes(state, *world);
}
BENCHMARK(iterate_each_looked_up)->Unit(benchmark::kMillisecond);

// The same arithmetic over two std::vectors, to read the figures above against (the storages
// place their large arrays more carefully than the default allocator does, so they can beat it).
void baseline_plain_arrays(benchmark::State& state) {
    std::vector<Position> positions(million);
    std::vector<Velocity> velocities(million);
    for (auto _ : state) {
        for (std::size_t i = 0; i < positions.size(); ++i) {
            positions[i].x += velocities[i].x;
            positions[i].y += velocities[i].y;
            positions[i].z += velocities[i].z;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * million);
}
BENCHMARK(baseline_plain_arrays)->Unit(benchmark::kMillisecond);

void create_million(benchmark::State& state) {
    for (auto _ : state) {
        auto world = std::make_unique<World>();
        for (int i = 0; i < million; ++i) world->spawn(Position{}, Velocity{});
        benchmark::DoNotOptimize(world.get());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(create_million)->Unit(benchmark::kMillisecond);

void destroy_million(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = world_with(million);
        std::vector<Entity> all;
        all.reserve(million);
        for (Entity e : world->query<Entity, With<Position>>()) all.push_back(e);
        state.ResumeTiming();
        for (Entity e : all) world->despawn(e);
        benchmark::DoNotOptimize(world->entity_count());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(destroy_million)->Unit(benchmark::kMillisecond);

void tag_query_one_percent(benchmark::State& state) {
    World world;
    for (int i = 0; i < 10'000; ++i) {
        Entity e = world.spawn(Position{float(i)}, Velocity{});
        if (i % 100 == 0) world.insert(e, Tag{});
    }
    for (auto _ : state) {
        float sum = 0;
        for (const Position& p : world.query<const Position&, With<Tag>>()) sum += p.x;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(tag_query_one_percent)->Unit(benchmark::kMicrosecond);

}  // namespace
