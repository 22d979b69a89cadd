#pragma once
// Events<E>: a double-buffered event queue held as a resource; EventReader<E> reads it through a
// cursor of its own (every reader sees every event once), EventWriter<E> appends.
//
// Lifetime rule. An event stays readable until two buffer swaps have happened after it was sent.
// The world swaps once per frame (`World::update_events_if_due`, at the start of the frame), but
// once a fixed-step schedule exists (`set_events_wait_for_fixed_step(true)`) it swaps only in
// frames that follow at least one fixed step (`signal_fixed_step_ran` after each step). Hence:
//  - a per-frame reader, running every frame, sees every event sent anywhere: nothing is dropped
//    before a frame has passed;
//  - a fixed-step reader sees every event, even when several frames pass between two fixed steps
//    (frame rates above the fixed rate): the swaps wait for the fixed steps, so an event sent in
//    any frame is still buffered when the next fixed step runs;
//  - several fixed steps in one frame read each event once (the cursor), not once per step.
// While no fixed step runs (for example the fixed clock is paused) the buffers keep growing; clear
// the gate with set_events_wait_for_fixed_step(false) for such periods.
//
// A range returned by EventReader::read() points into the buffers: do not send E (an
// EventWriter<E> of the same system) while iterating it.
//
// For the app's fetch layer: `EventReader<E>(world, cursor)` where `cursor` is the system's own
// EventCursor<E> (per-system state, starting at zero: a new reader sees what is still buffered);
// `EventWriter<E>(world)`. Both stop the program when E was never registered with add_event<E>().

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/ecs/world.hpp"

namespace engine {

template <class E>
class Events {
public:
    // Returns the event's id (ids count up from 0 in send order).
    std::uint64_t send(E event) {
        recent_.push_back(std::move(event));
        return count_++;
    }
    // Drops the older buffer and makes the recent one older.
    void update() {
        older_.swap(recent_);
        recent_.clear();
        older_start_ = recent_start_;
        recent_start_ = count_;
    }
    void clear() {
        older_.clear();
        recent_.clear();
        older_start_ = recent_start_ = count_;
    }
    // Takes every buffered event out, oldest first.
    std::vector<E> drain() {
        std::vector<E> out = std::move(older_);
        for (E& e : recent_) out.push_back(std::move(e));
        recent_.clear();
        older_.clear();
        older_start_ = recent_start_ = count_;
        return out;
    }
    std::size_t len() const { return older_.size() + recent_.size(); }
    bool is_empty() const { return len() == 0; }
    std::uint64_t oldest_id() const { return older_start_; }
    std::uint64_t next_id() const { return count_; }
    // The buffered event with `id` (oldest_id() <= id < next_id()).
    const E& at(std::uint64_t id) const {
        return id < recent_start_ ? older_[id - older_start_] : recent_[id - recent_start_];
    }

private:
    std::vector<E> older_;
    std::vector<E> recent_;
    std::uint64_t older_start_ = 0;
    std::uint64_t recent_start_ = 0;
    std::uint64_t count_ = 0;
};

template <class E>
struct EventCursor {
    std::uint64_t next = 0;
    // Events dropped before this cursor read them (the reader fell behind by two swaps).
    std::uint64_t missed = 0;
};

[[noreturn]] void panic_missing_event(std::string_view type);

template <class E>
class EventReader {
public:
    EventReader(World& world, EventCursor<E>& cursor) : events_(world.get_resource<Events<E>>()), cursor_(&cursor) {
        if (!events_) panic_missing_event(type_name<E>());
        if (cursor_->next < events_->oldest_id()) {
            cursor_->missed += events_->oldest_id() - cursor_->next;
            cursor_->next = events_->oldest_id();
        }
    }

    class Range {
    public:
        class iterator {
        public:
            using difference_type = std::ptrdiff_t;
            using value_type = E;
            iterator() = default;
            iterator(const Events<E>* ev, std::uint64_t id) : ev_(ev), id_(id) {}
            const E& operator*() const { return ev_->at(id_); }
            const E* operator->() const { return &ev_->at(id_); }
            iterator& operator++() {
                ++id_;
                return *this;
            }
            void operator++(int) { ++id_; }
            bool operator==(const iterator& o) const { return id_ == o.id_; }

        private:
            const Events<E>* ev_ = nullptr;
            std::uint64_t id_ = 0;
        };
        Range(const Events<E>* ev, std::uint64_t from, std::uint64_t to) : ev_(ev), from_(from), to_(to) {}
        iterator begin() const { return iterator(ev_, from_); }
        iterator end() const { return iterator(ev_, to_); }
        std::size_t size() const { return std::size_t(to_ - from_); }
        bool empty() const { return from_ == to_; }

    private:
        const Events<E>* ev_;
        std::uint64_t from_, to_;
    };

    // The events this reader has not seen yet, oldest first; they count as read from now on.
    Range read() {
        std::uint64_t from = cursor_->next;
        cursor_->next = events_->next_id();
        return Range(events_, from, cursor_->next);
    }
    std::size_t len() const { return std::size_t(events_->next_id() - cursor_->next); }
    bool is_empty() const { return len() == 0; }
    // Marks every buffered event read.
    void clear() { cursor_->next = events_->next_id(); }

private:
    const Events<E>* events_;
    EventCursor<E>* cursor_;
};

template <class E>
class EventWriter {
public:
    explicit EventWriter(World& world) : events_(const_cast<Events<E>*>(world.get_resource<Events<E>>())) {
        if (!events_) panic_missing_event(type_name<E>());
    }
    std::uint64_t send(E event) { return events_->send(std::move(event)); }
    template <class It>
    void send_batch(It first, It last) {
        for (; first != last; ++first) events_->send(*first);
    }
    void send_default() { events_->send(E{}); }

private:
    Events<E>* events_;
};

template <class E>
void World::add_event() {
    if (contains_resource<Events<E>>()) return;
    insert_resource(Events<E>{});
    register_event(type_index<Events<E>>(), [](World& w) { w.resource_mut<Events<E>>().update(); });
}

void warn_unregistered_event(std::string_view type);

template <class E>
void World::send_event(E event) {
    if (auto* events = get_resource_mut<Events<E>>()) {
        events->send(std::move(event));
    } else {
        warn_unregistered_event(type_name<E>());
    }
}

}  // namespace engine
