#pragma once
// A queue of deferred world mutations. Commands are stored in place in reused memory blocks
// (no allocation per command once the queue has warmed up) and applied in queue order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

class World;

class CommandQueue {
public:
    CommandQueue() = default;
    CommandQueue(CommandQueue&& other) noexcept;
    CommandQueue& operator=(CommandQueue&& other) noexcept;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    ~CommandQueue();

    // `command` is any callable `void(World&)`.
    template <class F>
    void push(F&& command) {
        using C = std::decay_t<F>;
        static_assert(alignof(C) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned command");
        void* at = allocate(sizeof(C), alignof(C));
        ::new (at) C(std::forward<F>(command));
        entries_.push_back({&run<C>, at});
    }

    // Runs every command in order, then empties the queue. After each command the world's own
    // queue (commands queued by that command) is applied, so nested commands run right after the
    // command that queued them, before the next one of this queue.
    void apply(World& world);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // Drops every queued command without running it.
    void clear();

private:
    struct Entry {
        void (*fn)(void* command, World* world);  // world == nullptr: destroy only
        void* command;
    };
    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t capacity;
    };

    template <class C>
    static void run(void* p, World* world) {
        C* c = static_cast<C*>(p);
        if (world) (*c)(*world);
        c->~C();
    }

    void* allocate(std::size_t size, std::size_t align);
    void reset_memory();

    std::vector<Entry> entries_;
    std::vector<Block> blocks_;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
};

}  // namespace engine
