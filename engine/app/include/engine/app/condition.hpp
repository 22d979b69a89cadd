/*
 * Wraps a system that takes no input and returns bool, so that it can be stored, evaluated and
 * combined. The operators yield Conditions again, so expressions nest. A Condition is the sole
 * owner of its system and can be moved but not copied. evaluate() does not call initialize(), so
 * that has to happen first.
 */
#pragma once
// Run conditions: systems that return bool. Combine them with &&, || and ! (evaluated left to
// right, short-circuiting):
//
//   .run_if(in_state(GamePhase::Countdown) && in_state(AppState::InGame(false, false)))
//   .run_if(condition(run_if_scripts_enabled))

#include <memory>
#include <utility>

#include "engine/app/system.hpp"
#include "engine/app/system_param.hpp"

namespace engine {

class Condition {
public:
    explicit Condition(std::unique_ptr<System<Unit, bool>> system) : system_(std::move(system)) {}
    template <detail::SystemFunction F>
    Condition(F f) : system_(make_system(std::move(f))) {}

    System<Unit, bool>& system() const { return *system_; }
    bool evaluate(World& world) const {
        bool result = system_->run(world, Unit{});
        // Queued commands reach the world before the result is returned, so whatever runs next
        // sees them.
        if (system_->has_deferred()) system_->apply_deferred(world);
        return result;
    }

private:
    std::unique_ptr<System<Unit, bool>> system_;
};

// Two bare function pointers joined by && would use the built-in operator and give a plain bool;
// wrapping one of them first selects the overloads below.
template <class F>
Condition condition(F f) {
    return Condition(std::move(f));
}

namespace detail {
class CombinedCondition final : public System<Unit, bool> {
public:
    enum class Op { And, Or, Not };
    CombinedCondition(Op op, Condition a, std::optional<Condition> b);
    void initialize(World& w) override;
    bool run(World& w, Unit) override;
    void apply_deferred(World&) override {}
    bool has_deferred() const override { return false; }
    const std::string& name() const override { return name_; }
    void set_name(std::string name) override { name_ = std::move(name); }
    // A combination answers with its first operand's label: a && b has that of a.
    Label self_set() const override { return a_.system().self_set(); }

private:
    Op op_;
    Condition a_;
    std::optional<Condition> b_;
    std::string name_;
};
}  // namespace detail

Condition operator&&(Condition a, Condition b);
Condition operator||(Condition a, Condition b);
Condition operator!(Condition a);

}  // namespace engine
