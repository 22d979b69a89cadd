/*
 * Combines conditions into larger ones that are systems themselves, so they nest and can stand
 * wherever a single condition does. Evaluation short-circuits: when the left side decides, the
 * right one does not run, and a function system skipped this way keeps its last_run, so it still
 * sees older changes as new.
 */
#include "engine/app/condition.hpp"

namespace engine {
namespace detail {

CombinedCondition::CombinedCondition(Op op, Condition a, std::optional<Condition> b)
    : op_(op), a_(std::move(a)), b_(std::move(b)) {
    // Names are read from the members, as the parameters are already moved from. And and Or need
    // b_ to be set.
    switch (op_) {
        case Op::And: name_ = "(" + a_.system().name() + " && " + b_->system().name() + ")"; break;
        case Op::Or: name_ = "(" + a_.system().name() + " || " + b_->system().name() + ")"; break;
        case Op::Not: name_ = "!" + a_.system().name(); break;
    }
}

void CombinedCondition::initialize(World& w) {
    a_.system().initialize(w);
    if (b_) b_->system().initialize(w);
}

bool CombinedCondition::run(World& w, Unit) {
    switch (op_) {
        case Op::And: return a_.evaluate(w) && b_->evaluate(w);
        case Op::Or: return a_.evaluate(w) || b_->evaluate(w);
        case Op::Not: return !a_.evaluate(w);
    }
    return false;
}

}  // namespace detail

Condition operator&&(Condition a, Condition b) {
    using C = detail::CombinedCondition;
    return Condition(std::make_unique<C>(C::Op::And, std::move(a), std::move(b)));
}

Condition operator||(Condition a, Condition b) {
    using C = detail::CombinedCondition;
    return Condition(std::make_unique<C>(C::Op::Or, std::move(a), std::move(b)));
}

Condition operator!(Condition a) {
    using C = detail::CombinedCondition;
    return Condition(std::make_unique<C>(C::Op::Not, std::move(a), std::nullopt));
}

}  // namespace engine
