#pragma once
// `Option<T>`: an optional value. `Option<T&>` is a nullable reference; as a query term
// (`Query<A&, Option<const B&>>`) it marks a component the entity may lack.

#include <optional>
#include <utility>

namespace engine {

template <class T>
class Option : public std::optional<T> {
public:
    using std::optional<T>::optional;
    using std::optional<T>::operator=;
    Option() = default;
    Option(std::optional<T> o) : std::optional<T>(std::move(o)) {}
};

template <class T>
class Option<T&> {
public:
    Option() = default;
    Option(std::nullopt_t) {}
    Option(T& ref) : ptr_(&ref) {}
    static Option from_ptr(T* p) {
        Option o;
        o.ptr_ = p;
        return o;
    }

    bool has_value() const { return ptr_ != nullptr; }
    explicit operator bool() const { return ptr_ != nullptr; }
    T& operator*() const { return *ptr_; }
    T* operator->() const { return ptr_; }
    T* get() const { return ptr_; }
    T& value() const;

private:
    T* ptr_ = nullptr;
};

}  // namespace engine

#include "engine/ecs/entity.hpp"

template <class T>
T& engine::Option<T&>::value() const {
    if (!ptr_) panic("called value() on an empty Option");
    return *ptr_;
}
