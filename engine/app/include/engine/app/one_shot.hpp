#pragma once
// One-shot systems: registered once, run on demand (directly with world access, or later through
// a command), with or without an input value.
//
//   auto id = register_system(world, setup_target_death);     // SystemId<Unit, Unit>
//   run_system(commands, id);                                  // queued; runs when applied
//   run_system_cached_with(commands, construct_single_target, std::pair{spawner, slot});
//
// The cached forms register a function the first time it is used and reuse that system (with
// its Local state) afterwards. A system's queued commands are applied right after it runs.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/app/system.hpp"
#include "engine/app/system_param.hpp"
#include "engine/error.hpp"

namespace engine {

template <class In = Unit, class Out = Unit>
struct SystemId {
    std::uint32_t index = ~0u;
    friend bool operator==(SystemId, SystemId) = default;
};

// The registered one-shot systems; a resource of the world.
class RegisteredSystems {
public:
    struct Slot {
        std::unique_ptr<AnySystem> system;
        std::type_index signature = typeid(void);
        std::string name;
        bool running = false;
    };
    std::uint32_t add(std::unique_ptr<AnySystem> system, std::type_index signature);
    Slot* slot(std::uint32_t index) { return index < slots_.size() ? &slots_[index] : nullptr; }
    std::optional<std::uint32_t> cached(const Label& key) const;
    void remember(Label key, std::uint32_t index) { cache_.emplace(std::move(key), index); }

private:
    std::vector<Slot> slots_;
    std::unordered_map<Label, std::uint32_t, LabelHash> cache_;
};

namespace detail {
template <class In, class Out>
std::type_index signature() {
    return typeid(System<In, Out>);
}
[[noreturn]] void panic_failed_system_command(const Error& error);
}  // namespace detail

template <class F>
auto register_system(World& world, F f) {
    auto boxed = make_system(std::move(f));
    using S = typename decltype(boxed)::element_type;
    using In = typename S::Input;
    using Out = typename S::Output;
    std::unique_ptr<System<In, Out>> as_system = std::move(boxed);
    std::uint32_t index =
        world.init_resource<RegisteredSystems>().add(std::move(as_system), detail::signature<In, Out>());
    return SystemId<In, Out>{index};
}

// Runs a registered system now and applies its commands. Fails when the id is unknown, has
// another signature, or the system is already running (it ran itself).
template <class In, class Out>
std::expected<Out, Error> run_system_with(World& world, SystemId<In, Out> id, In input) {
    auto* registry = world.get_resource_mut<RegisteredSystems>();
    auto* slot = registry ? registry->slot(id.index) : nullptr;
    if (!slot || (!slot->system && !slot->running)) {
        return std::unexpected(Error{"system " + std::to_string(id.index) + " is not registered"});
    }
    if (slot->running) return std::unexpected(Error{"system " + slot->name + " tried to run itself recursively"});
    if (slot->signature != detail::signature<In, Out>()) {
        return std::unexpected(Error{"system " + slot->name + " was run with the wrong input or output type"});
    }
    std::unique_ptr<AnySystem> taken = std::move(slot->system);
    slot->running = true;
    auto* system = static_cast<System<In, Out>*>(taken.get());
    system->initialize(world);
    Out out = system->run(world, std::move(input));
    if (system->has_deferred()) system->apply_deferred(world);
    // The registry may have grown while the system ran; look the slot up again.
    auto* back = world.resource_mut<RegisteredSystems>().slot(id.index);
    back->system = std::move(taken);
    back->running = false;
    return out;
}

template <class Out>
std::expected<Out, Error> run_system(World& world, SystemId<Unit, Out> id) {
    return run_system_with(world, id, Unit{});
}

template <class F, class In>
auto run_system_cached_with(World& world, F f, In input) {
    Label key = detail::self_set_of(f);
    using S = typename decltype(make_system(f))::element_type;
    SystemId<typename S::Input, typename S::Output> id;
    if (auto known = world.init_resource<RegisteredSystems>().cached(key)) {
        id.index = *known;
    } else {
        id = register_system(world, std::move(f));
        world.resource_mut<RegisteredSystems>().remember(std::move(key), id.index);
    }
    return run_system_with(world, id, typename S::Input(std::move(input)));
}

template <class F>
auto run_system_cached(World& world, F f) {
    return run_system_cached_with(world, std::move(f), Unit{});
}

// The command forms: the system runs when the command is applied. A failure there is a broken
// invariant of the caller and ends the program with its message.
template <class In, class Out>
void run_system_with(Commands& commands, SystemId<In, Out> id, In input) {
    commands.add([id, input = std::move(input)](World& w) mutable {
        if (auto r = run_system_with(w, id, std::move(input)); !r) detail::panic_failed_system_command(r.error());
    });
}

template <class Out>
void run_system(Commands& commands, SystemId<Unit, Out> id) {
    run_system_with(commands, id, Unit{});
}

template <class F, class In>
void run_system_cached_with(Commands& commands, F f, In input) {
    commands.add([f = std::move(f), input = std::move(input)](World& w) mutable {
        if (auto r = run_system_cached_with(w, std::move(f), std::move(input)); !r)
            detail::panic_failed_system_command(r.error());
    });
}

template <class F>
void run_system_cached(Commands& commands, F f) {
    run_system_cached_with(commands, std::move(f), Unit{});
}

}  // namespace engine
