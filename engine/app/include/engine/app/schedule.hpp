#pragma once
// Schedules: ordered collections of systems, run one after the other on the calling thread.
//
//   app.add_systems(Update, update_countdown);                     // one system
//   app.add_systems(Update, a, b, c);                              // three, no order between them
//   app.add_systems(Update, std::make_tuple(a, b));                // a group, same as group(a, b)
//   app.add_systems(OnEnter(GamePhase::Countdown),
//                   chain(prepare_drill, create_targets, start_rtc),  // in this order
//                   system(hud_setup).after(prepare_drill));
//   app.add_systems(Update, group(weapon_clip, player_controller).chain().in_set(GameplaySet::PlayerLook)
//                               .run_if(in_state(InPlay{})));
//   app.configure_sets(FixedUpdate, sets(Sync, Step, Writeback).chain().run_if(in_state(InPlay{})));
//
// Order: the constraints (before/after a system or a set, chains) are honoured; everything else
// runs in registration order. A cycle stops the program with the names of the systems in it.
// A condition on a group (or on a set) is evaluated once per schedule run, when the first member
// is reached, and holds for every member. The commands a system queues are applied as soon as
// it returns, so the next system (in a chain or not) sees them.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/app/condition.hpp"
#include "engine/app/label.hpp"
#include "engine/app/system.hpp"
#include "engine/app/system_param.hpp"
#include "engine/error.hpp"

namespace engine {

namespace detail {
template <class T>
Label to_set_label(T target) {
    if constexpr (SystemFunction<T>) {
        return self_set_of(target);
    } else {
        return Label(std::move(target));
    }
}
}  // namespace detail

class SystemConfigs {
public:
    explicit SystemConfigs(BoxedSystem system) : system_(std::move(system)) {}
    explicit SystemConfigs(std::vector<SystemConfigs> members) : members_(std::move(members)) {}

    template <class T>
    SystemConfigs&& before(T target) && {
        before_.push_back(detail::to_set_label(std::move(target)));
        return std::move(*this);
    }
    template <class T>
    SystemConfigs&& after(T target) && {
        after_.push_back(detail::to_set_label(std::move(target)));
        return std::move(*this);
    }
    template <class T>
    SystemConfigs&& in_set(T set) && {
        sets_.push_back(Label(std::move(set)));
        return std::move(*this);
    }
    SystemConfigs&& run_if(Condition c) && {
        conditions_.push_back(std::move(c));
        return std::move(*this);
    }
    // Members run one after the other, each seeing the commands of the one before.
    SystemConfigs&& chain() && {
        chained_ = true;
        return std::move(*this);
    }
    // The name in messages, for systems whose function name cannot be found.
    SystemConfigs&& named(std::string name) &&;

private:
    friend class Schedule;
    BoxedSystem system_;
    std::vector<SystemConfigs> members_;
    std::vector<Label> sets_, before_, after_;
    std::vector<Condition> conditions_;
    bool chained_ = false;
};

template <class... T>
SystemConfigs group(T&&... items);

template <class T>
SystemConfigs into_configs(T&& item) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, SystemConfigs>) {
        return std::move(item);
    } else if constexpr (is_tuple<D>::value) {
        return std::apply([](auto&&... members) { return group(std::forward<decltype(members)>(members)...); },
                          std::forward<T>(item));
    } else {
        return SystemConfigs(BoxedSystem(make_system(std::forward<T>(item))));
    }
}

template <class F>
SystemConfigs system(F&& f) {
    return into_configs(std::forward<F>(f));
}

template <class... T>
SystemConfigs group(T&&... items) {
    std::vector<SystemConfigs> members;
    members.reserve(sizeof...(T));
    (members.push_back(into_configs(std::forward<T>(items))), ...);
    return SystemConfigs(std::move(members));
}

template <class... T>
SystemConfigs chain(T&&... items) {
    return group(std::forward<T>(items)...).chain();
}

class SetConfigs {
public:
    explicit SetConfigs(std::vector<Label> sets) : sets_(std::move(sets)) {}

    template <class T>
    SetConfigs&& before(T target) && {
        before_.push_back(detail::to_set_label(std::move(target)));
        return std::move(*this);
    }
    template <class T>
    SetConfigs&& after(T target) && {
        after_.push_back(detail::to_set_label(std::move(target)));
        return std::move(*this);
    }
    template <class T>
    SetConfigs&& in_set(T parent) && {
        parents_.push_back(Label(std::move(parent)));
        return std::move(*this);
    }
    // With several sets, the condition holds for each of them (evaluated once per set).
    SetConfigs&& run_if(Condition c) && {
        conditions_.push_back(std::move(c));
        return std::move(*this);
    }
    SetConfigs&& chain() && {
        chained_ = true;
        return std::move(*this);
    }

private:
    friend class Schedule;
    std::vector<Label> sets_;
    std::vector<Label> before_, after_, parents_;
    std::vector<Condition> conditions_;
    bool chained_ = false;
};

template <class... T>
SetConfigs sets(T... labels) {
    return SetConfigs(std::vector<Label>{Label(std::move(labels))...});
}

class Schedule {
public:
    explicit Schedule(Label label) : label_(std::move(label)) {}

    const Label& label() const { return label_; }
    void add_systems(SystemConfigs configs);
    void configure_sets(SetConfigs configs);

    // Orders the systems and prepares their parameters; an error names a cycle.
    std::expected<void, Error> initialize(World& world);
    // Runs every system whose conditions hold, in order. Ends the program on an order cycle.
    void run(World& world);

    // The system names in run order (after initialize), for tests and diagnostics.
    std::vector<std::string> system_names() const;
    std::size_t system_count() const { return systems_.size(); }

private:
    struct SystemNode {
        BoxedSystem system;
        std::vector<Condition> conditions;
        std::vector<std::uint32_t> sets;
        std::vector<Label> before, after;
    };
    struct SetNode {
        Label label;
        std::vector<Condition> conditions;
        std::vector<std::uint32_t> parents;
        std::vector<Label> before, after;
    };

    std::vector<std::uint32_t> add_config(SystemConfigs& c, const std::vector<std::uint32_t>& outer_sets,
                                          const std::vector<Label>& outer_before,
                                          const std::vector<Label>& outer_after);
    std::uint32_t set_index(const Label& label);

    Label label_;
    std::vector<SystemNode> systems_;
    std::vector<SetNode> sets_;
    std::unordered_map<Label, std::uint32_t, LabelHash> set_index_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chain_edges_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> set_chain_edges_;

    // The run plan, flat so a frame of mostly skipped systems touches little memory.
    struct Step {
        System<Unit, Unit>* system;
        bool deferred;
        // Ranges in guards_ (sets with conditions containing the system) and checks_.
        std::uint32_t guards_begin, guards_end, checks_begin, checks_end;
    };
    struct Check {
        System<Unit, bool>* system;
        bool deferred;
    };
    struct Guard {
        std::uint32_t set;
        std::uint32_t checks_begin, checks_end;
    };
    bool dirty_ = true;
    std::vector<std::uint32_t> order_;
    std::vector<Step> steps_;
    std::vector<Guard> guards_;
    std::vector<Check> checks_;
    std::vector<std::int8_t> set_verdict_;
};

// Every schedule of the app, by label; a resource of the world.
class Schedules {
public:
    Schedule& entry(const Label& label);
    bool contains(const Label& label) const { return map_.contains(label); }
    Schedule* get(const Label& label);

private:
    friend bool try_run_schedule(World&, const Label&);
    std::unordered_map<Label, std::unique_ptr<Schedule>, LabelHash> map_;
};

// Runs a schedule; false when it does not exist. Ends the program when it is already running.
bool try_run_schedule(World& world, const Label& label);
// Runs a schedule that must exist.
void run_schedule(World& world, const Label& label);

}  // namespace engine
