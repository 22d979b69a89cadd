#pragma once
// Labels name schedules and system sets. A label is any value that can be compared and hashed:
// a ScheduleName ("Update"), an enumerator of a set enum (GameplaySet::PlayerLook), a state
// schedule keyed by a state value (OnEnter{GamePhase::Countdown}), or a system function itself
// (ordering "after prepare_drill" means after every system made from that function).
//
// Hashing uses `hash_value(const T&)` found by argument-dependent lookup, else std::hash<T>.
// A label's text (for messages) comes from `debug_text(const T&)` found by argument-dependent
// lookup when the type has one, else from the type's name.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace engine {

// A schedule named by text; two names with the same text are the same schedule.
struct ScheduleName {
    std::string_view name;
    friend bool operator==(ScheduleName a, ScheduleName b) { return a.name == b.name; }
};
inline std::string debug_text(ScheduleName n) { return std::string(n.name); }

namespace detail {

template <class T>
constexpr std::string_view label_type_name() {
    std::string_view p = __PRETTY_FUNCTION__;
    auto start = p.find("T = ") + 4;
    auto end = p.find_first_of(";]", start);
    return p.substr(start, end - start);
}

template <class T>
concept HasDebugText = requires(const T& v) {
    { debug_text(v) } -> std::convertible_to<std::string>;
};

template <class T>
std::string label_text(const T& v) {
    if constexpr (HasDebugText<T>) {
        return std::string(debug_text(v));
    } else if constexpr (std::is_enum_v<T>) {
        return std::string(label_type_name<T>()) + "(" + std::to_string(std::underlying_type_t<T>(v)) + ")";
    } else {
        return std::string(label_type_name<T>());
    }
}

template <class T>
std::size_t label_hash(const T& v) {
    if constexpr (std::is_same_v<T, ScheduleName>) {
        return std::hash<std::string_view>{}(v.name);
    } else if constexpr (std::is_empty_v<T>) {
        return 0;
    } else if constexpr (requires { { hash_value(v) } -> std::convertible_to<std::size_t>; }) {
        return hash_value(v);
    } else {
        return std::hash<T>{}(v);
    }
}

}  // namespace detail

class Label {
public:
    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, Label>)
    Label(T value) : p_(std::make_shared<const Holder<T>>(std::move(value))) {}

    std::type_index type() const { return p_->type; }
    std::size_t hash() const { return p_->hash; }
    std::string text() const { return p_->text(); }
    // The value when the label holds a T.
    template <class T>
    const T* get() const {
        return p_->type == typeid(T) ? &static_cast<const Holder<T>*>(p_.get())->value : nullptr;
    }

    friend bool operator==(const Label& a, const Label& b) {
        return a.p_ == b.p_ || (a.p_->type == b.p_->type && a.p_->hash == b.p_->hash && a.p_->equals(*b.p_));
    }

private:
    struct Base {
        Base(std::type_index t, std::size_t h) : type(t), hash(h) {}
        virtual ~Base() = default;
        virtual bool equals(const Base& other) const = 0;
        virtual std::string text() const = 0;
        std::type_index type;
        std::size_t hash;
    };
    template <class T>
    struct Holder final : Base {
        explicit Holder(T v)
            : Base(typeid(T), detail::label_hash(v) ^ std::hash<std::type_index>{}(typeid(T))), value(std::move(v)) {}
        bool equals(const Base& other) const override {
            if constexpr (std::is_empty_v<T>) {
                return true;
            } else {
                return value == static_cast<const Holder<T>&>(other).value;
            }
        }
        std::string text() const override { return detail::label_text(value); }
        T value;
    };

    std::shared_ptr<const Base> p_;
};

struct LabelHash {
    std::size_t operator()(const Label& l) const noexcept { return l.hash(); }
};

using ScheduleLabel = Label;

}  // namespace engine
