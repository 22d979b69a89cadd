#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/app/one_shot.hpp"
#include "engine/log/log.hpp"
#include "quorvex/game/script/script.hpp"
#include "quorvex/game/target/construct.hpp"
#include "quorvex/game/target/play.hpp"

namespace quorvex::game::script::action {

using namespace qv_config::game_config::action;
using target::spawning::TargetSpawner;

namespace {

// Distances stay at 0 or above; a NaN distance counts as 0.
float distance_at_least_zero(float value) { return value > 0.0f ? value : 0.0f; }

template <class T>
void add_modifier(T& field, T value, std::string_view name) {
    if (!std::isfinite(value)) {
        QV_LOG_WARN("A script's change of the target {} by {} is refused", name, value);
        return;
    }
    field += value;
}

// The first spawner's maximum changes by `change`, added as a wrapping 32-bit sum as the web
// service counts (so a change near 2^32 lowers it); a sum of 0 keeps one target. New slots are
// numbered on from the largest slot any target of the drill has, and the spawner fills up at once.
// Two kinds of change are refused with a warning because building their slots would fault: a
// maximum past the drill check's caps of live targets over all spawners or of pooled targets (a
// wrapping sum can ask for billions of pool members, which no memory holds), and new slots in a
// drill with glTF kinds (their models are loaded with the level, so construction would find none
// and stop the program).
void edit_max_targets(engine::Commands& commands, engine::Query<engine::Entity, TargetSpawner&>& spawners,
                      const engine::Query<const target::Target&>& targets,
                      const qv_config::game_config::GameSettings& settings, std::uint32_t change) {
    std::optional<engine::Entity> first;
    std::uint64_t others = 0;
    for (auto [entity, spawner] : spawners) {
        if (spawner.index == 0 && !first) {
            first = entity;
        } else {
            others += spawner.max_targets;
        }
    }
    if (!first) return;
    std::optional<std::uint32_t> largest_slot;
    for (const target::Target& t : targets) largest_slot = std::max(largest_slot.value_or(0), t.target_index);
    if (!largest_slot) return;
    auto [entity, spawner] = *spawners.get(*first);
    std::uint32_t next = spawner.max_targets + change;
    if (next == 0) next = 1;
    const std::uint64_t first_new_slot = std::uint64_t(*largest_slot) + 1;
    bool needs_models = false;
    for (const auto& kind : settings.targets) {
        needs_models |= std::holds_alternative<qv_config::game_config::target::GltfModel>(kind.model);
    }
    if (others + next > qv_config::game_config::max_targets_alive ||
        !qv_config::game_config::check_target_pool(others + next, settings.targets.size()) ||
        (needs_models && first_new_slot < next)) {
        QV_LOG_WARN("A script's change of the first spawner's maximum by {} is refused: the drill would keep more "
                    "targets than it can build",
                    std::int32_t(change));
        return;
    }
    for (std::uint64_t slot = first_new_slot; slot < next; ++slot) {
        engine::run_system_cached_with(commands, target::construct::construct_single_target,
                                       std::pair{0u, static_cast<std::uint32_t>(slot)});
    }
    const bool raised = next > spawner.max_targets;
    spawner.max_targets = next;
    if (raised) target::queue_respawn(commands, std::nullopt, *first);
}

}  // namespace

void target_events(engine::EventReader<ScriptAction> actions,
                   engine::Query<target::Target&, engine::Without<target::TargetPhysics>> targets) {
    for (const ScriptAction& action : actions.read()) {
        if (std::holds_alternative<DespawnAllTargets>(action)) {
            // Each times out on its next step, waiting ones and pooled ones when they are back.
            for (target::Target& target : targets) target.lifetime.set_elapsed(target.lifetime.duration());
        } else if (const auto* edit = std::get_if<EditTargetHealth>(&action)) {
            for (target::Target& target : targets) target.health += edit->value;
        }
    }
}

void target_spawner_events(engine::Commands commands, engine::EventReader<ScriptAction> actions,
                           engine::Query<engine::Entity, TargetSpawner&> spawners,
                           engine::Query<const target::Target&> targets,
                           engine::ResMut<drill::DynamicTargetModifiers> modifiers,
                           engine::Res<qv_config::game_config::GameSettings> settings) {
    for (const ScriptAction& action : actions.read()) {
        std::visit(
            [&](const auto& a) {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, EditMaxTargets>) {
                    edit_max_targets(commands, spawners, targets, *settings, a.value);
                } else if constexpr (std::is_same_v<T, EditSpawnDistance>) {
                    for (auto [entity, spawner] : spawners) {
                        spawner.distance_from_targets_min = distance_at_least_zero(spawner.distance_from_targets_min + a.value);
                        spawner.distance_from_targets_max = distance_at_least_zero(spawner.distance_from_targets_max + a.value);
                    }
                } else if constexpr (std::is_same_v<T, SetSpawnDistance>) {
                    for (auto [entity, spawner] : spawners) {
                        spawner.distance_from_targets_min = distance_at_least_zero(a.least);
                        spawner.distance_from_targets_max = distance_at_least_zero(a.greatest);
                    }
                } else if constexpr (std::is_same_v<T, EditTargetLifetime>) {
                    add_modifier(modifiers->lifetime, a.value, "lifetime");
                } else if constexpr (std::is_same_v<T, EditTargetSize>) {
                    add_modifier(modifiers->size, a.value, "size");
                } else if constexpr (std::is_same_v<T, EditTargetSpeed>) {
                    add_modifier(modifiers->speed, a.value, "speed");
                } else if constexpr (std::is_same_v<T, EditTargetAcceleration>) {
                    add_modifier(modifiers->acceleration, a.value, "acceleration");
                }
            },
            action);
    }
}

}  // namespace quorvex::game::script::action
