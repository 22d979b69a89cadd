#pragma once
// Res<T> / ResMut<T>: resource access for systems, with change detection against the system's
// tick window.
//
// For the app's fetch layer: `Res<T>(world, last_run, this_run)` (the program stops when T is
// missing, naming the type); `Res<T>::fetch_optional(world, last_run, this_run)` gives the
// `Option<Res<T>>` parameter. Same for ResMut<T>. ResMut marks the resource changed (at this_run)
// on access through operator-> / operator* / get(); read() leaves it unmarked.

#include <string_view>

#include "engine/ecs/world.hpp"

namespace engine {

[[noreturn]] void panic_missing_system_resource(std::string_view type);

template <class T>
class Res {
public:
    Res(World& world, Tick last_run, Tick this_run)
        : value_(world.get_resource<T>()), ticks_(world.resource_ticks<T>()), last_run_(last_run), this_run_(this_run) {
        if (!value_) panic_missing_system_resource(type_name<T>());
    }
    static Option<Res> fetch_optional(World& world, Tick last_run, Tick this_run) {
        if (!world.contains_resource<T>()) return Option<Res>();
        return Option<Res>(Res(world, last_run, this_run));
    }

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }
    bool is_changed() const { return ticks_->is_changed(last_run_, this_run_); }
    bool is_added() const { return ticks_->is_added(last_run_, this_run_); }

private:
    const T* value_;
    const ComponentTicks* ticks_;
    Tick last_run_;
    Tick this_run_;
};

template <class T>
class ResMut {
public:
    ResMut(World& world, Tick last_run, Tick this_run)
        : value_(const_cast<T*>(world.get_resource<T>())),
          ticks_(world.resource_ticks<T>()),
          last_run_(last_run),
          this_run_(this_run) {
        if (!value_) panic_missing_system_resource(type_name<T>());
    }
    static Option<ResMut> fetch_optional(World& world, Tick last_run, Tick this_run) {
        if (!world.contains_resource<T>()) return Option<ResMut>();
        return Option<ResMut>(ResMut(world, last_run, this_run));
    }

    T& operator*() { return get(); }
    T* operator->() { return &get(); }
    T& get() {
        ticks_->changed = this_run_;
        return *value_;
    }
    const T& read() const { return *value_; }
    bool is_changed() const { return ticks_->is_changed(last_run_, this_run_); }
    bool is_added() const { return ticks_->is_added(last_run_, this_run_); }
    void set_changed() { ticks_->changed = this_run_; }

private:
    T* value_;
    ComponentTicks* ticks_;
    Tick last_run_;
    Tick this_run_;
};

}  // namespace engine
