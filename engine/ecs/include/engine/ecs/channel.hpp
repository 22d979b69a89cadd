#pragma once
// A thread-safe, unbounded, multi-producer channel whose receiving end the world drains into an
// event type every frame: any thread sends, the main thread turns the messages into events.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/ecs/world.hpp"

namespace engine {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
};
}  // namespace detail

// Cloneable; every clone feeds the same receiver.
template <class T>
class ChannelSender {
public:
    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    void send(T message) const {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(message));
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class ChannelReceiver {
public:
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T m = std::move(state_->queue.front());
        state_->queue.pop_front();
        return m;
    }
    // Everything sent so far, in send order.
    std::vector<T> drain() {
        std::deque<T> taken;
        {
            std::lock_guard lock(state_->mutex);
            taken.swap(state_->queue);
        }
        return std::vector<T>(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> channel() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    return {ChannelSender<T>(s), ChannelReceiver<T>(s)};
}

// Holds the receiving end as the resource ChannelReceiver<T> and registers T as an event. A second
// registration for the same T is a programming error and stops the program.
template <class T>
void add_channel_event(World& world, ChannelReceiver<T> receiver) {
    if (world.contains_resource<ChannelReceiver<T>>()) panic("this event channel is already initialized");
    world.insert_resource(std::move(receiver));
    world.add_event<T>();
}

// The per-frame step: moves every received message into Events<T>, in send order.
template <class T>
void forward_channel_events(World& world) {
    auto* receiver = world.get_resource_mut<ChannelReceiver<T>>();
    if (!receiver) return;
    for (T& m : receiver->drain()) world.send_event(std::move(m));
}

}  // namespace engine
