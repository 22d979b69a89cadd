/*
 * Builds the world an app runs in and drives it frame by frame: the startup schedules run once, on
 * the first update, then the main schedules run in order on every update. Time flows one way, from
 * the real clock to the virtual one, and from there to the generic Time<> and the fixed-step
 * accumulator. The runner decides how often update is called, and plugins have to be added before
 * the first call.
 */
#include "engine/app/app.hpp"

#include <algorithm>
#include <chrono>

#include "engine/time/time.hpp"

namespace engine {
namespace {

// First: the frame's time from the configured source.
void update_time(World& world) {
    const auto& strategy = world.resource<TimeUpdateStrategy>();
    auto& real = world.resource_mut<Time<Real>>();
    if (strategy.mode == TimeUpdateStrategy::Mode::ManualDuration) {
        // Manual mode ignores the wall clock: with a delta of 16 ms, ten updates advance real time
        // by 160 ms, however long they took.
        real.advance_by(strategy.delta);
    } else {
        real.update_with_instant(std::chrono::steady_clock::now());
    }
    auto& frame = world.resource_mut<Time<Virtual>>();
    // Has to follow the step of the real clock, whose fresh delta is the input here; Time<> is
    // then made from the result.
    frame.advance_with_raw_delta(real.delta());
    world.resource_mut<Time<>>() = Time<>::from(frame);
}

void update_events(World& world) { world.update_events_if_due(); }

// RunFixedMainLoop: as many whole fixed steps as the frame clock has made room for.
void run_fixed_main_loop(World& world) {
    world.resource_mut<Time<Fixed>>().accumulate(world.resource<Time<Virtual>>().delta());
    while (world.resource_mut<Time<Fixed>>().expend()) {
        // During a fixed step Time<> shows the fixed clock, so the same system code works in both
        // loops. The assignment after the loop puts the frame's clock back.
        world.resource_mut<Time<>>() = Time<>::from(world.resource<Time<Fixed>>());
        // A copy, because a schedule run below may change the order resource while the loop walks
        // it.
        std::vector<Label> labels = world.resource<FixedMainScheduleOrder>().labels;
        for (const Label& l : labels) try_run_schedule(world, l);
        world.signal_fixed_step_ran();
    }
    world.resource_mut<Time<>>() = Time<>::from(world.resource<Time<Virtual>>());
}

[[noreturn]] void panic_missing_label(const Label& l) {
    panic("schedule " + l.text() + " is not in the main schedule order");
}

}  // namespace

// With labels A, B, inserting X after A and then Y after A gives A, Y, X, B: the latest insertion
// sits closest to its anchor.
void MainScheduleOrder::insert_after(const Label& after, Label schedule) {
    auto it = std::find(labels.begin(), labels.end(), after);
    if (it == labels.end()) panic_missing_label(after);
    labels.insert(it + 1, std::move(schedule));
}

void MainScheduleOrder::insert_before(const Label& before, Label schedule) {
    auto it = std::find(labels.begin(), labels.end(), before);
    if (it == labels.end()) panic_missing_label(before);
    labels.insert(it, std::move(schedule));
}

App::App() : world_(std::make_unique<World>()) {
    World& w = *world_;
    w.insert_resource(Schedules{});
    w.insert_resource(MainScheduleOrder{});
    w.insert_resource(FixedMainScheduleOrder{});
    w.insert_resource(TimeUpdateStrategy{});
    w.insert_resource(Time<Real>{});
    w.insert_resource(Time<Virtual>{});
    w.insert_resource(Time<Fixed>{});
    w.insert_resource(Time<>{});
    // Events must outlive frames without a fixed step, or fixed-step readers would miss them.
    w.set_events_wait_for_fixed_step(true);
    w.add_event<AppExit>();
    auto& schedules = w.resource_mut<Schedules>();
    for (const Label& l : MainScheduleOrder{}.startup_labels) schedules.entry(l);
    for (const Label& l : MainScheduleOrder{}.labels) schedules.entry(l);
    for (const Label& l : FixedMainScheduleOrder{}.labels) schedules.entry(l);
    // Explicit names, because functions in an unnamed namespace export no symbol that
    // function_name could find.
    add_systems(First, chain(system(update_events).named("update_events"), system(update_time).named("update_time")));
    add_systems(RunFixedMainLoop, system(run_fixed_main_loop).named("run_fixed_main_loop"));
    runner_ = [](App& app) {
        do {
            app.update();
        } while (!app.should_exit());
    };
}

App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

// The key alone decides what counts as a duplicate; the name serves only the messages.
void App::begin_plugin(std::string key, const std::string& name) {
    if (started_) panic("plugin " + name + " cannot be added after the app has started updating");
    if (!plugins_.insert(std::move(key)).second) panic("plugin " + name + " was already added to the app");
}

void App::update() {
    World& w = *world_;
    if (!started_) {
        // Set before the startup schedules run, so a startup system can no longer add plugins
        // either.
        started_ = true;
        std::vector<Label> startup = w.resource<MainScheduleOrder>().startup_labels;
        for (const Label& l : startup) try_run_schedule(w, l);
    }
    // Read the order afresh for each step: a schedule may insert another one.
    for (std::size_t i = 0; i < w.resource<MainScheduleOrder>().labels.size(); ++i) {
        // Copied, since an insertion by the running schedule may reallocate the vector. A schedule
        // inserted right after the one at index 2 runs next, at index 3, in this same frame.
        Label l = w.resource<MainScheduleOrder>().labels[i];
        try_run_schedule(w, l);
    }
    w.clear_trackers();
}

App& App::set_runner(std::function<void(App&)> runner) {
    runner_ = std::move(runner);
    return *this;
}

void App::run() {
    // Moved to a local so that a call to set_runner from inside the runner cannot destroy the
    // function being executed.
    auto runner = std::move(runner_);
    runner(*this);
}

std::optional<AppExit> App::should_exit() {
    EventReader<AppExit> reader(*world_, exit_cursor_);
    for (const AppExit& e : reader.read()) return e;
    return std::nullopt;
}

std::uint32_t RegisteredSystems::add(std::unique_ptr<AnySystem> system, std::type_index signature) {
    Slot slot;
    // The name has to be read before the next line moves the system away. The returned id is the
    // slot's index, so the first system gets 0.
    slot.name = system->name();
    slot.system = std::move(system);
    slot.signature = signature;
    slots_.push_back(std::move(slot));
    return std::uint32_t(slots_.size() - 1);
}

std::optional<std::uint32_t> RegisteredSystems::cached(const Label& key) const {
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

namespace detail {
void panic_failed_system_command(const Error& error) { panic(error.message); }
}  // namespace detail

}  // namespace engine
