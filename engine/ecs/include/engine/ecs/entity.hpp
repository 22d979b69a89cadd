#pragma once
// Entity ids, change ticks, type ids and the fatal-error helper shared by the whole ECS core.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// Ends the program with a message: the engine's answer to a broken invariant of the caller.
[[noreturn]] void panic(std::string_view message);

// An entity id: a slot index plus the generation of that slot, so a stale id never aliases a
// later entity that reuses the slot.
struct Entity {
    std::uint32_t index = 0xFFFFFFFFu;
    std::uint32_t generation = 0;

    // An id that never names a live entity (the default value).
    static constexpr Entity placeholder() { return {}; }
    constexpr std::uint64_t to_bits() const { return (std::uint64_t(generation) << 32) | index; }
    static constexpr Entity from_bits(std::uint64_t bits) {
        return {std::uint32_t(bits & 0xFFFFFFFFu), std::uint32_t(bits >> 32)};
    }
    constexpr bool is_placeholder() const { return index == 0xFFFFFFFFu; }
    friend constexpr bool operator==(Entity, Entity) = default;
    friend constexpr auto operator<=>(Entity a, Entity b) { return a.to_bits() <=> b.to_bits(); }
};

// The world's record of one entity slot. `seq` numbers spawns (and reservations) in order, so
// queries can yield entities in spawn order even though slots are reused.
struct EntitySlot {
    enum State : std::uint8_t { Free, Reserved, Live };
    std::uint64_t seq = 0;
    std::uint32_t generation = 0;
    State state = Free;
};

struct EntityHash {
    std::size_t operator()(Entity e) const noexcept { return std::size_t(e.to_bits() * 0x9E3779B97F4A7C15ull); }
};

// The world's change counter. Ticks wrap around; comparisons are relative to the running
// system's window (last_run, this_run], so only the distance between ticks matters.
using Tick = std::uint32_t;

// True when `tick` lies after `last_run` as seen from `this_run` (both may have wrapped).
constexpr bool tick_is_newer(Tick tick, Tick last_run, Tick this_run) {
    return Tick(this_run - tick) < Tick(this_run - last_run);
}

// Ticks older than this (relative to now) are clamped by World::check_change_ticks, which runs every
// check_tick_threshold ticks; a system keeping its own last_run clamps it with clamp_tick too.
inline constexpr Tick check_tick_threshold = 518'400'000u;
inline constexpr Tick max_change_age = 0xFFFFFFFFu - (2 * check_tick_threshold - 1);
constexpr void clamp_tick(Tick& tick, Tick now) {
    if (Tick(now - tick) > max_change_age) tick = now - max_change_age;
}

struct ComponentTicks {
    Tick added = 0;
    Tick changed = 0;
    constexpr bool is_added(Tick last_run, Tick this_run) const { return tick_is_newer(added, last_run, this_run); }
    constexpr bool is_changed(Tick last_run, Tick this_run) const { return tick_is_newer(changed, last_run, this_run); }
};

// Dense per-process type numbers (components, resources and events share the space), so the
// world finds a storage by indexing a vector rather than hashing.
using TypeIndex = std::uint32_t;

namespace detail {
TypeIndex next_type_index();
void register_type_name(TypeIndex index, std::string_view name);

template <class T>
constexpr std::string_view raw_type_name() {
    std::string_view p = __PRETTY_FUNCTION__;
    auto start = p.find("T = ") + 4;
    auto end = p.find_first_of(";]", start);
    return p.substr(start, end - start);
}

template <class T>
TypeIndex make_type_index() {
    TypeIndex id = next_type_index();
    register_type_name(id, raw_type_name<T>());
    return id;
}
}  // namespace detail

template <class T>
TypeIndex type_index() {
    static const TypeIndex id = detail::make_type_index<T>();
    return id;
}

// The C++ name of a type, for messages.
template <class T>
constexpr std::string_view type_name() {
    return detail::raw_type_name<T>();
}
std::string_view type_name_of(TypeIndex index);

}  // namespace engine
