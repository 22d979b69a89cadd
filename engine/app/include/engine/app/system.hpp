#pragma once
// Systems are plain functions whose parameters the engine fetches by type each run:
//
//   void move_targets(Query<Target&, const Transform&> targets, Res<Time<>> time, Commands commands);
//
// Parameter types: Res<T>, ResMut<T>, Option<Res<T>>, Option<ResMut<T>>, Query<...>, Commands,
// EventReader<E>, EventWriter<E>, Local<T> (a value kept by this system between runs),
// State<S> and NextState<S>& (engine/state/state.hpp), World& (an exclusive system: the whole
// world, nothing else but Local and In). A first parameter In<T> receives the input of a piped
// or one-shot system. The return value is the system's output (conditions return bool).
//
// A new parameter type P gets a specialization of SystemParam<P> (see system_param.hpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/app/label.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

// The input or output of a system that takes or gives nothing.
struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

template <class T>
struct In {
    T value;
    T& operator*() { return value; }
    const T& operator*() const { return value; }
    T* operator->() { return &value; }
    const T* operator->() const { return &value; }
};

template <class T>
class Local {
public:
    explicit Local(T& value) : value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    T& get() const { return *value_; }

private:
    T* value_;
};

struct SystemMeta {
    std::string name;
    // The change tick of the previous run: what changed after it counts as changed for this run.
    Tick last_run = 0;
};

template <class P>
struct SystemParam;

// The type-erased base of every system, so one-shot registries can hold any of them.
class AnySystem {
public:
    virtual ~AnySystem() = default;
    virtual void initialize(World& world) = 0;
    // Applies what the last run deferred (its commands).
    virtual void apply_deferred(World& world) = 0;
    virtual bool has_deferred() const = 0;
    virtual const std::string& name() const = 0;
    virtual void set_name(std::string name) = 0;
    // The label of the function the system was made from ("after this system").
    virtual Label self_set() const = 0;
};

template <class In, class Out>
class System : public AnySystem {
public:
    using Input = In;
    using Output = Out;
    // Runs once; the caller applies deferred work afterwards.
    virtual Out run(World& world, In input) = 0;
};

using BoxedSystem = std::unique_ptr<System<Unit, Unit>>;

namespace detail {

// The label of a system function: its address for a function, its type for a lambda or functor.
struct FunctionSet {
    const void* address;
    friend bool operator==(FunctionSet, FunctionSet) = default;
};
std::string debug_text(FunctionSet f);
inline std::size_t hash_value(FunctionSet f) { return std::hash<const void*>{}(f.address); }
struct CallableSet {
    std::type_index type;
    std::string_view name;
    friend bool operator==(const CallableSet& a, const CallableSet& b) { return a.type == b.type; }
};
inline std::string debug_text(const CallableSet& c) { return std::string(c.name); }
inline std::size_t hash_value(const CallableSet& c) { return c.type.hash_code(); }

// The symbol name of a function address ("quorvex::game::drill::prepare_drill"), when the
// executable exports it (link with ENABLE_EXPORTS); otherwise its address.
std::string function_name(const void* address);

template <class F>
struct FnTraits : FnTraits<decltype(&F::operator())> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Return = R;
    using Args = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R(A...)> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> : FnTraits<R (*)(A...)> {};

template <class T>
struct IsIn : std::false_type {};
template <class T>
struct IsIn<In<T>> : std::true_type {
    using Type = T;
};

template <class Args>
struct SplitInput {
    using Input = Unit;
    using Params = Args;
    static constexpr bool has_input = false;
};
template <class First, class... Rest>
    requires IsIn<std::decay_t<First>>::value
struct SplitInput<std::tuple<First, Rest...>> {
    using Input = typename IsIn<std::decay_t<First>>::Type;
    using Params = std::tuple<Rest...>;
    static constexpr bool has_input = true;
};

template <class F>
concept SystemFunction = std::is_function_v<std::remove_pointer_t<std::decay_t<F>>> ||
                         requires { &std::decay_t<F>::operator(); };

template <class F>
Label self_set_of(const F& f) {
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D>) {
        return Label(FunctionSet{reinterpret_cast<const void*>(+f)});
    } else {
        return Label(CallableSet{typeid(D), label_type_name<D>()});
    }
}

template <class F>
std::string system_name_of(const F& f) {
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D>) {
        return function_name(reinterpret_cast<const void*>(+f));
    } else {
        return std::string(label_type_name<D>());
    }
}

template <class P>
concept HasApply = requires(typename SystemParam<P>::State& s, World& w) { SystemParam<P>::apply(s, w); };

template <class R>
using OutputOf = std::conditional_t<std::is_void_v<R>, Unit, R>;

}  // namespace detail

// Turns a function into a system. The parameter states are made on the first initialize.
template <class F>
class FunctionSystem final
    : public System<typename detail::SplitInput<typename detail::FnTraits<std::decay_t<F>>::Args>::Input,
                    detail::OutputOf<typename detail::FnTraits<std::decay_t<F>>::Return>> {
    using Traits = detail::FnTraits<std::decay_t<F>>;
    using Split = detail::SplitInput<typename Traits::Args>;
    using Params = typename Split::Params;

public:
    using Input = typename Split::Input;
    using Output = detail::OutputOf<typename Traits::Return>;

private:

    template <class Tuple>
    struct StatesOf;
    template <class... P>
    struct StatesOf<std::tuple<P...>> {
        using Type = std::tuple<typename SystemParam<P>::State...>;
        static Type make(World& w, SystemMeta& m) { return Type{SystemParam<P>::init(w, m)...}; }
        static constexpr bool deferred = (detail::HasApply<P> || ...);
        static void apply(Type& states, World& w) {
            apply_each(states, w, std::index_sequence_for<P...>{});
        }
        template <std::size_t... I>
        static void apply_each(Type& states, World& w, std::index_sequence<I...>) {
            (apply_one<P>(std::get<I>(states), w), ...);
        }
        template <class Q>
        static void apply_one(typename SystemParam<Q>::State& s, World& w) {
            if constexpr (detail::HasApply<Q>) SystemParam<Q>::apply(s, w);
        }
    };
    using States = StatesOf<Params>;

public:
    explicit FunctionSystem(F f, std::string name, Label self)
        : f_(std::move(f)), self_(std::move(self)) {
        meta_.name = std::move(name);
    }

    void initialize(World& world) override {
        if (!states_) states_.emplace(States::make(world, meta_));
    }

    Output run(World& world, Input input) override {
        Tick this_run = world_tick(world);
        if constexpr (std::is_void_v<typename Traits::Return>) {
            call(world, std::move(input), this_run, std::make_index_sequence<std::tuple_size_v<Params>>{});
            meta_.last_run = this_run;
            return Unit{};
        } else {
            Output out = call(world, std::move(input), this_run, std::make_index_sequence<std::tuple_size_v<Params>>{});
            meta_.last_run = this_run;
            return out;
        }
    }

    void apply_deferred(World& world) override {
        if constexpr (States::deferred) States::apply(*states_, world);
    }
    bool has_deferred() const override { return States::deferred; }
    const std::string& name() const override { return meta_.name; }
    void set_name(std::string name) override { meta_.name = std::move(name); }
    Label self_set() const override { return self_; }

private:
    static Tick world_tick(World& world) { return world.increment_change_tick(); }

    template <std::size_t... I>
    decltype(auto) call(World& world, Input&& input, Tick this_run, std::index_sequence<I...>) {
        auto& states = *states_;
        if constexpr (Split::has_input) {
            return f_(In<Input>{std::move(input)},
                      SystemParam<std::tuple_element_t<I, Params>>::fetch(std::get<I>(states), world, meta_, this_run)...);
        } else {
            (void)input;
            return f_(SystemParam<std::tuple_element_t<I, Params>>::fetch(std::get<I>(states), world, meta_, this_run)...);
        }
    }

    F f_;
    Label self_;
    SystemMeta meta_;
    std::optional<typename States::Type> states_;
};

// Makes a boxed system from a function (or passes a boxed system through).
template <class F>
auto make_system(F f) {
    if constexpr (requires { typename F::element_type::Output; }) {
        return f;
    } else {
        auto name = detail::system_name_of(f);
        auto self = detail::self_set_of(f);
        return std::make_unique<FunctionSystem<F>>(std::move(f), std::move(name), std::move(self));
    }
}

// `a` then `b`: b's In<T> receives a's output.
template <class In, class Mid, class Out>
class PipeSystem final : public System<In, Out> {
public:
    PipeSystem(std::unique_ptr<System<In, Mid>> a, std::unique_ptr<System<Mid, Out>> b)
        : a_(std::move(a)), b_(std::move(b)), name_(a_->name() + " | " + b_->name()) {}
    void initialize(World& w) override {
        a_->initialize(w);
        b_->initialize(w);
    }
    Out run(World& w, In input) override {
        Mid mid = a_->run(w, std::move(input));
        if (a_->has_deferred()) a_->apply_deferred(w);
        return b_->run(w, std::move(mid));
    }
    void apply_deferred(World& w) override { b_->apply_deferred(w); }
    bool has_deferred() const override { return a_->has_deferred() || b_->has_deferred(); }
    const std::string& name() const override { return name_; }
    void set_name(std::string name) override { name_ = std::move(name); }
    Label self_set() const override { return a_->self_set(); }

private:
    std::unique_ptr<System<In, Mid>> a_;
    std::unique_ptr<System<Mid, Out>> b_;
    std::string name_;
};

template <class A, class B>
auto pipe(A a, B b) {
    auto sa = make_system(std::move(a));
    auto sb = make_system(std::move(b));
    using SA = typename decltype(sa)::element_type;
    using SB = typename decltype(sb)::element_type;
    static_assert(std::is_same_v<typename SA::Output, typename SB::Input>,
                  "the second system of a pipe must take In<T> of the first one's result");
    using P = PipeSystem<typename SA::Input, typename SA::Output, typename SB::Output>;
    return std::unique_ptr<System<typename SA::Input, typename SB::Output>>(
        std::make_unique<P>(std::move(sa), std::move(sb)));
}

}  // namespace engine
