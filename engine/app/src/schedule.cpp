/*
 * Collects systems with their ordering and conditions, and turns them into a flat list of steps
 * that runs one system after another. Adding or configuring only records nodes, labels and edges
 * and marks the schedule dirty; the next run resolves labels to systems, sorts them and rebuilds
 * the steps. Systems and sets refer to each other by index into their vectors. The registry gives
 * a schedule away while it runs and takes it back afterwards, and an empty slot marks it as
 * running.
 */
#include "engine/app/schedule.hpp"

#include <algorithm>
#include <functional>
#include <queue>

namespace engine {
namespace {

struct AnonymousSet {
    std::uint64_t id;
    friend bool operator==(AnonymousSet, AnonymousSet) = default;
};
std::string debug_text(AnonymousSet s) { return "group#" + std::to_string(s.id); }
std::size_t hash_value(AnonymousSet s) { return std::hash<std::uint64_t>{}(s.id); }

// The counter is shared by all schedules, so no two groups get equal labels.
Label new_anonymous_set() {
    static std::uint64_t next = 0;
    return Label(AnonymousSet{next++});
}

}  // namespace


SystemConfigs&& SystemConfigs::named(std::string name) && {
    // A group has no system of its own, so naming one changes nothing.
    if (system_) system_->set_name(std::move(name));
    return std::move(*this);
}

std::uint32_t Schedule::set_index(const Label& label) {
    // The size before the push is the index the new node will get: the first label gets 0. The
    // push may reallocate sets_, so a reference to a node must not be held across this call.
    auto [it, inserted] = set_index_.try_emplace(label, std::uint32_t(sets_.size()));
    if (inserted) sets_.push_back(SetNode{label, {}, {}, {}, {}});
    return it->second;
}

std::vector<std::uint32_t> Schedule::add_config(SystemConfigs& c, const std::vector<std::uint32_t>& outer_sets,
                                                const std::vector<Label>& outer_before,
                                                const std::vector<Label>& outer_after) {
    // Sets and order constraints are passed down through nested groups, so each system ends up
    // carrying those of every group around it. The result lists the indices of all systems added,
    // which the caller needs for chaining.
    std::vector<std::uint32_t> sets = outer_sets;
    for (const Label& l : c.sets_) sets.push_back(set_index(l));
    std::vector<Label> before = outer_before;
    before.insert(before.end(), c.before_.begin(), c.before_.end());
    std::vector<Label> after = outer_after;
    after.insert(after.end(), c.after_.begin(), c.after_.end());

    std::vector<std::uint32_t> added;
    if (c.system_) {
        SystemNode node;
        node.system = std::move(c.system_);
        node.conditions = std::move(c.conditions_);
        node.sets = std::move(sets);
        node.before = std::move(before);
        node.after = std::move(after);
        added.push_back(std::uint32_t(systems_.size()));
        systems_.push_back(std::move(node));
        return added;
    }
    // A group's conditions live on a set of its own, so they are evaluated once for all members.
    if (!c.conditions_.empty()) {
        std::uint32_t g = set_index(new_anonymous_set());
        sets_[g].conditions = std::move(c.conditions_);
        sets.push_back(g);
    }
    std::vector<std::uint32_t> previous;
    for (SystemConfigs& member : c.members_) {
        std::vector<std::uint32_t> current = add_config(member, sets, before, after);
        if (c.chained_) {
            // Every system of one member comes before every system of the next. For a chain of a,
            // the group (b, c) and d, with indices 0 to 3, the edges are 0-1, 0-2, 1-3 and 2-3.
            for (std::uint32_t a : previous)
                for (std::uint32_t b : current) chain_edges_.emplace_back(a, b);
        }
        added.insert(added.end(), current.begin(), current.end());
        previous = std::move(current);
    }
    return added;
}

void Schedule::add_systems(SystemConfigs configs) {
    add_config(configs, {}, {}, {});
    dirty_ = true;
}

// Settings add up over several calls for the same set. Chaining links neighbours only; longer
// orders follow through the sets in between as long as these have members.
void Schedule::configure_sets(SetConfigs configs) {
    std::uint32_t previous = 0;
    bool first = true;
    for (const Label& l : configs.sets_) {
        std::uint32_t i = set_index(l);
        for (const Label& p : configs.parents_) {
            std::uint32_t pi = set_index(p);
            sets_[i].parents.push_back(pi);
        }
        sets_[i].before.insert(sets_[i].before.end(), configs.before_.begin(), configs.before_.end());
        sets_[i].after.insert(sets_[i].after.end(), configs.after_.begin(), configs.after_.end());
        if (configs.chained_ && !first) set_chain_edges_.emplace_back(previous, i);
        previous = i;
        first = false;
    }
    if (!configs.conditions_.empty()) {
        if (configs.sets_.size() == 1) {
            auto& target = sets_[set_index(configs.sets_[0])].conditions;
            for (Condition& c : configs.conditions_) target.push_back(std::move(c));
        } else {
            // One condition cannot be shared between sets; the sets get a common parent that
            // carries it instead.
            std::uint32_t g = set_index(new_anonymous_set());
            sets_[g].conditions = std::move(configs.conditions_);
            for (const Label& l : configs.sets_) sets_[set_index(l)].parents.push_back(g);
        }
    }
    dirty_ = true;
}

std::expected<void, Error> Schedule::initialize(World& world) {
    // Nothing has changed since the last successful build, so its steps still hold.
    if (!dirty_) return {};
    const std::size_t n = systems_.size();

    // Every set a system belongs to, through parent sets too.
    std::vector<std::vector<std::uint32_t>> closure(n);
    std::vector<std::vector<std::uint32_t>> members(sets_.size());
    for (std::uint32_t s = 0; s < n; ++s) {
        std::vector<char> seen(sets_.size(), 0);
        std::vector<std::uint32_t> stack = systems_[s].sets;
        while (!stack.empty()) {
            std::uint32_t i = stack.back();
            stack.pop_back();
            // A set reached by two paths counts once, and parents that form a loop cannot keep the
            // walk going forever.
            if (seen[i]) continue;
            seen[i] = 1;
            closure[s].push_back(i);
            members[i].push_back(s);
            for (std::uint32_t p : sets_[i].parents) stack.push_back(p);
        }
    }
    std::unordered_map<Label, std::vector<std::uint32_t>, LabelHash> by_label;
    // Assigns, so it has to come before the next loop, which appends: a label that is both a set
    // and a system function then stands for the members of both. A function added twice is found
    // under its label twice.
    for (std::uint32_t i = 0; i < sets_.size(); ++i) by_label[sets_[i].label] = members[i];
    for (std::uint32_t s = 0; s < n; ++s) by_label[systems_[s].system->self_set()].push_back(s);
    auto targets = [&](const Label& l) -> const std::vector<std::uint32_t>& {
        static const std::vector<std::uint32_t> none;
        auto it = by_label.find(l);
        // A label that matches nothing puts no constraint on the order and raises no error.
        return it == by_label.end() ? none : it->second;
    };

    std::vector<std::vector<std::uint32_t>> out(n);
    auto edge = [&](std::uint32_t a, std::uint32_t b) {
        // A system may be ordered against a set it belongs to; the edge to itself is dropped, as
        // it would be a cycle of one.
        if (a != b) out[a].push_back(b);
    };
    for (std::uint32_t s = 0; s < n; ++s) {
        for (const Label& l : systems_[s].before)
            for (std::uint32_t t : targets(l)) edge(s, t);
        for (const Label& l : systems_[s].after)
            for (std::uint32_t t : targets(l)) edge(t, s);
    }
    for (std::uint32_t i = 0; i < sets_.size(); ++i) {
        for (const Label& l : sets_[i].before)
            for (std::uint32_t a : members[i])
                for (std::uint32_t b : targets(l)) edge(a, b);
        for (const Label& l : sets_[i].after)
            for (std::uint32_t b : members[i])
                for (std::uint32_t a : targets(l)) edge(a, b);
    }
    for (auto [a, b] : chain_edges_) edge(a, b);
    for (auto [x, y] : set_chain_edges_)
        for (std::uint32_t a : members[x])
            for (std::uint32_t b : members[y]) edge(a, b);

    // Kahn's algorithm, always taking the earliest registered system that is ready.
    std::vector<std::uint32_t> indegree(n, 0);
    for (std::uint32_t s = 0; s < n; ++s) {
        std::sort(out[s].begin(), out[s].end());
        out[s].erase(std::unique(out[s].begin(), out[s].end()), out[s].end());
        for (std::uint32_t t : out[s]) ++indegree[t];
    }
    // A min-heap, so registration order breaks ties. With systems 0, 1, 2 and the single edge 2-0,
    // the order is 1, 2, 0.
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
    for (std::uint32_t s = 0; s < n; ++s)
        if (indegree[s] == 0) ready.push(s);
    std::vector<std::uint32_t> order;
    order.reserve(n);
    while (!ready.empty()) {
        std::uint32_t s = ready.top();
        ready.pop();
        order.push_back(s);
        for (std::uint32_t t : out[s])
            if (--indegree[t] == 0) ready.push(t);
    }
    // A system on a cycle, or one that has to wait for it, never reaches indegree 0 and so is
    // missing from the order.
    if (order.size() != n) {
        // Walk from a system left over until a system repeats: that stretch is a cycle.
        std::uint32_t start = 0;
        while (indegree[start] == 0) ++start;
        std::vector<int> position(n, -1);
        std::vector<std::uint32_t> path;
        std::uint32_t s = start;
        while (position[s] < 0) {
            position[s] = int(path.size());
            path.push_back(s);
            for (std::uint32_t t : out[s]) {
                if (indegree[t] != 0) {
                    s = t;
                    break;
                }
            }
        }
        std::string text;
        for (std::size_t i = std::size_t(position[s]); i < path.size(); ++i) text += systems_[path[i]].system->name() + " -> ";
        text += systems_[s].system->name();
        // Returned before any system is initialized and with dirty_ still set, so the next run
        // builds again instead of using old steps.
        return std::unexpected(Error{"schedule " + label_.text() + " has a cycle in its system order: " + text});
    }

    // Comes before the first run, which needs the parameter states made here. On a rebuild the
    // call reaches older systems again; FunctionSystem then keeps its states, so Local values
    // survive.
    for (SystemNode& node : systems_) {
        node.system->initialize(world);
        for (Condition& c : node.conditions) c.system().initialize(world);
    }
    for (SetNode& set : sets_)
        for (Condition& c : set.conditions) c.system().initialize(world);

    // Each set's conditions sit once in checks_; guards of several systems share them.
    checks_.clear();
    // Steps and checks hold raw pointers to systems owned by systems_ and sets_, so whatever
    // changes those vectors must set dirty_ to have the plan rebuilt.
    guards_.clear();
    steps_.clear();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> set_checks(sets_.size());
    for (std::uint32_t i = 0; i < sets_.size(); ++i) {
        // The ranges are half-open: sets with 2, 0 and 1 conditions get [0, 2), [2, 2) and [2, 3).
        set_checks[i].first = std::uint32_t(checks_.size());
        for (Condition& c : sets_[i].conditions) checks_.push_back({&c.system(), c.system().has_deferred()});
        set_checks[i].second = std::uint32_t(checks_.size());
    }
    for (std::uint32_t s : order) {
        // Sorting by index makes guards run in the order the sets were registered, not in the
        // order of the stack walk. An outer group's conditions are thus tested before those of a
        // group nested in it.
        std::sort(closure[s].begin(), closure[s].end());
        Step step{systems_[s].system.get(), systems_[s].system->has_deferred(), std::uint32_t(guards_.size()), 0, 0, 0};
        for (std::uint32_t i : closure[s])
            if (!sets_[i].conditions.empty()) guards_.push_back({i, set_checks[i].first, set_checks[i].second});
        step.guards_end = std::uint32_t(guards_.size());
        // A system's own checks follow those of the sets in the same vector and belong to this
        // step alone.
        step.checks_begin = std::uint32_t(checks_.size());
        for (Condition& c : systems_[s].conditions) checks_.push_back({&c.system(), c.system().has_deferred()});
        step.checks_end = std::uint32_t(checks_.size());
        steps_.push_back(step);
    }
    set_verdict_.assign(sets_.size(), 0);
    order_ = std::move(order);
    dirty_ = false;
    return {};
}

namespace {
bool holds(const auto& check, World& world) {
    bool result = check.system->run(world, Unit{});
    // Deferred work is applied whether or not the condition held, before anything else runs.
    if (check.deferred) check.system->apply_deferred(world);
    return result;
}
}  // namespace

void Schedule::run(World& world) {
    if (dirty_) {
        if (auto ok = initialize(world); !ok) panic(ok.error().message);
    }
    // Verdicts last for one run: 0 is not asked yet, 1 holds, -1 fails.
    std::fill(set_verdict_.begin(), set_verdict_.end(), 0);
    for (const Step& step : steps_) {
        bool runs = true;
        for (std::uint32_t g = step.guards_begin; runs && g < step.guards_end; ++g) {
            const Guard& guard = guards_[g];
            std::int8_t& verdict = set_verdict_[guard.set];
            // A set is asked when the first system that needs it is reached, and the answer stays
            // for the others, even if a member changes the world in between. If a set guards
            // systems 1 and 4 and fails at 1, system 4 is skipped without asking again.
            if (verdict == 0) {
                verdict = 1;
                for (std::uint32_t c = guard.checks_begin; c < guard.checks_end; ++c) {
                    if (!holds(checks_[c], world)) {
                        verdict = -1;
                        break;
                    }
                }
            }
            runs = verdict > 0;
        }
        // Own conditions run only once all guards hold, and stop at the first that fails. A
        // skipped function system keeps its last_run, so changes made meanwhile still count as new
        // when it next runs.
        for (std::uint32_t c = step.checks_begin; runs && c < step.checks_end; ++c) runs = holds(checks_[c], world);
        if (!runs) continue;
        step.system->run(world, Unit{});
        // Applied before the next step, so later systems in the same run see the effect of these
        // commands.
        if (step.deferred) step.system->apply_deferred(world);
    }
}

std::vector<std::string> Schedule::system_names() const {
    std::vector<std::string> names;
    // Gives the order of the last successful build, so the list is empty before the first one.
    for (std::uint32_t s : order_) names.push_back(systems_[s].system->name());
    return names;
}

Schedule& Schedules::entry(const Label& label) {
    auto [it, inserted] = map_.try_emplace(label);
    if (inserted) it->second = std::make_unique<Schedule>(label);
    // A null entry is one that try_run_schedule has moved out, not a missing one.
    if (!it->second) panic("schedule " + label.text() + " cannot be changed while it runs");
    return *it->second;
}

Schedule* Schedules::get(const Label& label) {
    auto it = map_.find(label);
    // Null means either an unknown label or a schedule that is running now.
    return it == map_.end() ? nullptr : it->second.get();
}

bool try_run_schedule(World& world, const Label& label) {
    auto* schedules = world.get_resource_mut<Schedules>();
    if (!schedules) panic("the world has no Schedules resource");
    auto it = schedules->map_.find(label);
    // Only an unknown label gives false; a schedule without systems still runs and gives true.
    if (it == schedules->map_.end()) return false;
    if (!it->second) panic("schedule " + label.text() + " is already running");
    // The schedule leaves the map while it runs, so its systems may add or run other schedules.
    std::unique_ptr<Schedule> schedule = std::move(it->second);
    schedule->run(world);
    // Looks the resource and the entry up again, because systems may have added schedules
    // meanwhile and a rehash would invalidate the iterator.
    world.resource_mut<Schedules>().map_[label] = std::move(schedule);
    return true;
}

void run_schedule(World& world, const Label& label) {
    if (!try_run_schedule(world, label)) panic("schedule " + label.text() + " does not exist");
}

}  // namespace engine
