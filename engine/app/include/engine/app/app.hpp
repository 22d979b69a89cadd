#pragma once
// The application: a world, its schedules and the frame driver.
//
// A feature is a plugin: a type with `void build(App&)` (or a function `void(App&)`), added once:
//
//   struct ScriptPlugin {
//       void build(App& app) {
//           app.add_schedule(ScriptUpdate);
//           app.add_event<ScriptAction>();
//           app.add_systems(ScriptUpdate, group(game_events, read_script_time).run_if(in_state(InPlay{})));
//           app.world().resource_mut<MainScheduleOrder>().insert_after(Update, ScriptUpdate);
//       }
//   };
//   App app;
//   app.add_plugins(ScriptPlugin{});
//
// Each update() runs, the first time, PreStartup and Startup, then every frame First, PreUpdate,
// StateTransition, RunFixedMainLoop (FixedFirst, FixedPreUpdate, FixedUpdate, FixedPostUpdate,
// FixedLast, as many times as whole fixed steps have accumulated), Update, PostUpdate, Last,
// plus the schedules inserted into MainScheduleOrder. Tests step the app by hand with a fake
// clock: `app.insert_resource(TimeUpdateStrategy::manual(Duration::from_millis(10)))`, then
// each `app.update()` advances the clocks by exactly 10 ms.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/app/one_shot.hpp"
#include "engine/app/schedule.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/world.hpp"
#include "engine/time/duration.hpp"

namespace engine {

inline constexpr ScheduleName PreStartup{"PreStartup"};
inline constexpr ScheduleName Startup{"Startup"};
inline constexpr ScheduleName First{"First"};
inline constexpr ScheduleName PreUpdate{"PreUpdate"};
inline constexpr ScheduleName StateTransition{"StateTransition"};
inline constexpr ScheduleName RunFixedMainLoop{"RunFixedMainLoop"};
inline constexpr ScheduleName FixedFirst{"FixedFirst"};
inline constexpr ScheduleName FixedPreUpdate{"FixedPreUpdate"};
inline constexpr ScheduleName FixedUpdate{"FixedUpdate"};
inline constexpr ScheduleName FixedPostUpdate{"FixedPostUpdate"};
inline constexpr ScheduleName FixedLast{"FixedLast"};
inline constexpr ScheduleName Update{"Update"};
inline constexpr ScheduleName PostUpdate{"PostUpdate"};
inline constexpr ScheduleName Last{"Last"};

// The order of the main schedules; a resource, so plugins can insert their own.
struct MainScheduleOrder {
    std::vector<Label> startup_labels{PreStartup, Startup};
    std::vector<Label> labels{First, PreUpdate, StateTransition, RunFixedMainLoop, Update, PostUpdate, Last};
    // Ends the program when `after` is not in the order.
    void insert_after(const Label& after, Label schedule);
    void insert_before(const Label& before, Label schedule);
};

// The schedules of one fixed step, in order; a resource.
struct FixedMainScheduleOrder {
    std::vector<Label> labels{FixedFirst, FixedPreUpdate, FixedUpdate, FixedPostUpdate, FixedLast};
};

// Where the real clock's time comes from: the system's steady clock, or a fixed delta per update.
struct TimeUpdateStrategy {
    enum class Mode { Automatic, ManualDuration };
    Mode mode = Mode::Automatic;
    Duration delta;
    static TimeUpdateStrategy manual(Duration per_update) { return {Mode::ManualDuration, per_update}; }
};

// Sent to end the frame loop.
struct AppExit {
    int code = 0;
};

template <class P>
concept PluginType = requires(P& p, class App& a) { p.build(a); };

class App {
public:
    App();
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    World& world() { return *world_; }

    // Runs each plugin's build now, in order. A plugin added twice, or after the first update,
    // ends the program.
    template <class... P>
    App& add_plugins(P&&... plugins) {
        (add_plugin(std::forward<P>(plugins)), ...);
        return *this;
    }
    template <class P>
    bool is_plugin_added() const {
        return plugins_.contains(plugin_key<std::decay_t<P>>(nullptr));
    }

    template <class R>
    App& insert_resource(R value) {
        world_->insert_resource(std::move(value));
        return *this;
    }
    // Inserts R's default value unless R exists.
    template <class R>
    App& init_resource() {
        world_->init_resource<R>();
        return *this;
    }
    template <class E>
    App& add_event() {
        world_->add_event<E>();
        return *this;
    }

    template <class... C>
    App& add_systems(const Label& schedule, C&&... configs) {
        Schedule& s = world_->resource_mut<Schedules>().entry(schedule);
        (s.add_systems(into_configs(std::forward<C>(configs))), ...);
        return *this;
    }
    template <class... S>
    App& configure_sets(const Label& schedule, S&&... configs) {
        Schedule& s = world_->resource_mut<Schedules>().entry(schedule);
        (s.configure_sets(std::forward<S>(configs)), ...);
        return *this;
    }
    // Creates an empty schedule (run only when something runs it, e.g. MainScheduleOrder).
    App& add_schedule(const Label& schedule) {
        world_->resource_mut<Schedules>().entry(schedule);
        return *this;
    }

    // A one-shot system, run later through its id (one_shot.hpp).
    template <class F>
    auto register_system(F f) {
        return engine::register_system(*world_, std::move(f));
    }

    // States (defined in engine/state/state.hpp).
    template <class S>
    App& init_state(S initial = S{});
    // S exists only while the state of `source`'s type has exactly that value.
    template <class S, class Source>
    App& add_sub_state(Source source, S initial = S{});
    // S is recomputed by `S::compute(std::optional<A>, ...)` whenever one of its sources changes.
    template <class S>
    App& add_computed_state();
    // Entities with StateScoped<S>{value} are despawned with their descendants when S leaves value.
    template <class S>
    App& enable_state_scoped_entities();

    // One frame (the first one runs the start-up schedules before it).
    void update();
    // Set by a window plugin that drives the frame loop itself; the default runner updates until
    // an AppExit is sent.
    App& set_runner(std::function<void(App&)> runner);
    void run();
    // The first AppExit sent since the last call, if any.
    std::optional<AppExit> should_exit();

private:
    template <class P>
    static std::string plugin_key(const P* p) {
        if constexpr (std::is_pointer_v<P>) {
            return "fn:" + std::to_string(reinterpret_cast<std::uintptr_t>(p ? *p : nullptr));
        } else {
            return std::string(detail::label_type_name<P>());
        }
    }
    template <class P>
    void add_plugin(P&& plugin) {
        using D = std::decay_t<P>;
        if constexpr (PluginType<D>) {
            begin_plugin(plugin_key<D>(nullptr), std::string(detail::label_type_name<D>()));
            D owned(std::forward<P>(plugin));
            owned.build(*this);
        } else {
            static_assert(std::is_invocable_v<D, App&>, "a plugin has void build(App&) or is a function void(App&)");
            D fn = plugin;
            std::string name = std::is_pointer_v<D> ? detail::function_name(reinterpret_cast<const void*>(fn))
                                                    : std::string(detail::label_type_name<D>());
            begin_plugin(std::is_pointer_v<D> ? plugin_key<D>(&fn) : plugin_key<D>(nullptr), name);
            fn(*this);
        }
    }
    void begin_plugin(std::string key, const std::string& name);

    std::unique_ptr<World> world_;
    std::unordered_set<std::string> plugins_;
    std::function<void(App&)> runner_;
    EventCursor<AppExit> exit_cursor_;
    bool started_ = false;
};

}  // namespace engine
