/*
 * Implements the non-template side of the entity world: component columns, a queue of deferred
 * commands, entity slots, resources, events and observers. An entity index leads through a
 * storage's pages to a dense position, and values, entity indices and ticks move together at that
 * position. Work put in a command queue waits for apply or flush; flush first turns reserved
 * entities live, then drains the queue until nothing is left. Slots carry a generation that
 * despawn raises, which is how old handles are told apart from new ones.
 */
#include "engine/ecs/world.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <new>
#include <string>

#include "engine/log/log.hpp"

namespace engine {

void panic(std::string_view message) {
    std::fprintf(stderr, "panic: %.*s\n", int(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

namespace {
void warn(const std::string& message) { QV_LOG_WARN("{}", message); }

// Index and generation joined by a "v": index 7 in generation 2 reads "7v2".
std::string describe(Entity e) {
    return std::to_string(e.index) + "v" + std::to_string(e.generation);
}

struct TypeNames {
    std::mutex mutex;
    std::vector<std::string_view> names;
};
TypeNames& type_names() {
    // A function-local static is built on first use, so a name can be registered even while other
    // globals are still being initialised.
    static TypeNames names;
    return names;
}
}  // namespace

namespace detail {
TypeIndex next_type_index() {
    static std::atomic<TypeIndex> next{0};
    // Relaxed order is enough: callers need distinct numbers, and no other data is published
    // through the counter.
    return next.fetch_add(1, std::memory_order_relaxed);
}

void register_type_name(TypeIndex index, std::string_view name) {
    auto& t = type_names();
    std::lock_guard lock(t.mutex);
    // Indices can arrive out of order, so the table grows to fit and gaps hold empty names. Only
    // the view is stored; the characters must outlive the table.
    if (t.names.size() <= index) t.names.resize(index + 1);
    t.names[index] = name;
}
}  // namespace detail

std::string_view type_name_of(TypeIndex index) {
    auto& t = type_names();
    std::lock_guard lock(t.mutex);
    return index < t.names.size() ? t.names[index] : std::string_view("<unknown type>");
}

void panic_missing_system_resource(std::string_view type) {
    panic("Resource requested by a system does not exist: " + std::string(type) +
          " (insert it first, or take Option<Res<T>>)");
}

void panic_missing_event(std::string_view type) {
    panic("Event type is not registered (add_event was never called): " + std::string(type));
}

void warn_unregistered_event(std::string_view type) {
    warn("dropped an event of unregistered type " + std::string(type));
}

// ---- storage ------------------------------------------------------------------------------

namespace detail {
namespace {
constexpr std::size_t huge_page = std::size_t(2) << 20;
constexpr std::size_t page = 4096;
constexpr std::size_t cache_line = 64;
// Below this an array is an ordinary heap block.
constexpr std::size_t mapped_from = std::size_t(1) << 20;

std::atomic<std::uint32_t> next_stagger{0};

// Rounds up to whole huge pages after adding one small page, which leaves room for the stagger
// offset. 1 MiB gives one huge page (2 MiB), while exactly 2 MiB gives two, because the extra 4096
// bytes spill over.
std::size_t mapping_length(std::size_t bytes) { return (bytes + page + huge_page - 1) & ~(huge_page - 1); }
}  // namespace

void* allocate_column(std::size_t bytes, std::size_t align) {
    // free_column repeats this test to learn which allocator a pointer came from, so the two
    // conditions must stay identical.
    if (bytes < mapped_from || align > cache_line) {
        return ::operator new(bytes, std::align_val_t(std::max(align, alignof(std::max_align_t))));
    }
    // Map one huge page more than needed so the start can be moved to a huge-page boundary, then
    // give the unused head and tail back.
    std::size_t length = mapping_length(bytes);
    void* raw = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    // Rounds up to the boundary. If the mapping starts 0.5 MiB past one, base lies 1.5 MiB further
    // on, and the tail given back below is the remaining 0.5 MiB of the spare huge page.
    std::uintptr_t base = (start + huge_page - 1) & ~(huge_page - 1);
    if (base > start) ::munmap(raw, base - start);
    std::size_t tail = start + length + huge_page - (base + length);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(base + length), tail);
    ::madvise(reinterpret_cast<void*>(base), length, MADV_HUGEPAGE);
    // 1..63 cache lines into the first page: successive arrays start at different offsets.
    std::size_t lines = 1 + (next_stagger.fetch_add(1, std::memory_order_relaxed) * 11u) % 63u;
    // The first array starts 1 line in, the second 12, the third 23. As 11 and 63 share no factor,
    // 63 calls in a row use 63 different offsets. The largest, 63 * 64 = 4032 bytes, stays inside
    // the extra page counted by mapping_length.
    return reinterpret_cast<void*>(base + lines * cache_line);
}

// Must be given the same bytes and align as the allocation, since both the choice of allocator and
// the mapped length are worked out again from them.
void free_column(void* p, std::size_t bytes, std::size_t align) noexcept {
    if (!p) return;
    if (bytes < mapped_from || align > cache_line) {
        ::operator delete(p, std::align_val_t(std::max(align, alignof(std::max_align_t))));
        return;
    }
    // The stagger is less than a huge page, so clearing the low bits leads back to the start of
    // the mapping.
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(p) & ~(huge_page - 1);
    ::munmap(reinterpret_cast<void*>(base), mapping_length(bytes));
}
}  // namespace detail

StorageBase::~StorageBase() = default;

// Makes the lookup page with all entries set to none, so an index that was never added reads as
// absent. A page already at this position is replaced, along with its entries.
void StorageBase::add_page(std::uint32_t page) {
    if (page >= pages_.size()) pages_.resize(page + 1);
    pages_[page] = std::make_unique<std::uint32_t[]>(std::size_t(1) << page_bits);
    std::fill_n(pages_[page].get(), std::size_t(1) << page_bits, none);
}

// Fills the hole with the last element instead of shifting the rest. With dense indices 4, 7, 9,
// removing 4 leaves 9, 7, and the page entry of 9 becomes 0. This costs the order, hence
// unordered_. Returns false if the entity has no value here.
bool StorageBase::remove(std::uint32_t entity_index) {
    std::uint32_t d = dense_index(entity_index);
    if (d == none) return false;
    auto last = std::uint32_t(dense_.size() - 1);
    swap_pop_values(d);
    // A new shape number makes the prefixes remembered by aligned_prefix stale, in this storage
    // and in others compared with it.
    ++shape_;
    if (d != last) {
        dense_[d] = dense_[last];
        added_[d] = added_[last];
        changed_[d] = changed_[last];
        pages_[dense_[d] >> page_bits][dense_[d] & page_mask] = d;
        unordered_ = true;
    }
    dense_.pop_back();
    added_.pop_back();
    changed_.pop_back();
    // Done last and through entity_index, because by now position d may belong to the entity that
    // was moved in.
    pages_[entity_index >> page_bits][entity_index & page_mask] = none;
    return true;
}

// Puts the column in ascending order of the slots' seq. order[i] is the old position of what ends
// up at i: seqs 30, 10, 20 give order 1, 2, 0. Values, indices, ticks and page entries must all
// follow that one permutation, or lookups would reach another entity's data.
void StorageBase::sort(const EntitySlot* slots) {
    std::vector<std::uint64_t> keys(dense_.size());
    for (std::size_t i = 0; i < dense_.size(); ++i) keys[i] = slots[dense_[i]].seq;
    std::vector<std::uint32_t> order(dense_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    permute_values(order);
    DenseArray<std::uint32_t> dense(dense_.size());
    DenseArray<Tick> added(dense_.size()), changed(dense_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        dense[i] = dense_[order[i]];
        added[i] = added_[order[i]];
        changed[i] = changed_[order[i]];
        pages_[dense[i] >> page_bits][dense[i] & page_mask] = std::uint32_t(i);
    }
    dense_.swap(dense);
    added_.swap(added);
    changed_.swap(changed);
    unordered_ = false;
    // The last key in sorted order is the largest, 30 in the example above; an empty column has no
    // back() to read and takes 0.
    last_seq_ = keys.empty() ? 0 : keys[order.back()];
    ++shape_;
}

// Counts the leading positions at which both storages hold the same entity, so that one position
// serves for both. Indices 1, 2, 3, 5 against 1, 2, 4 give 2.
std::uint32_t StorageBase::aligned_prefix(const StorageBase& other) const {
    if (&other == this) return std::uint32_t(dense_.size());
    for (const PrefixMemo& m : prefix_memo_) {
        // A remembered result counts only while both shape numbers are unchanged.
        if (m.other == &other && m.shape == shape_ && m.other_shape == other.shape_) return m.prefix;
    }
    // Compare in blocks with memcmp (vectorised), then find the first difference in the block
    // that has one.
    std::size_t n = std::min(dense_.size(), other.dense_.size());
    const std::uint32_t* a = dense_.data();
    const std::uint32_t* b = other.dense_.data();
    constexpr std::size_t block = 1024;
    std::size_t i = 0;
    while (i + block <= n && std::memcmp(a + i, b + i, block * sizeof(std::uint32_t)) == 0) i += block;
    while (i < n && a[i] == b[i]) ++i;
    // Overwrites the memo entries in rotation, so the oldest result goes first.
    PrefixMemo& slot = prefix_memo_[prefix_memo_next_++ % prefix_memo_.size()];
    slot = {&other, shape_, other.shape_, std::uint32_t(i)};
    return std::uint32_t(i);
}

// ---- command queue ------------------------------------------------------------------------

CommandQueue::CommandQueue(CommandQueue&& other) noexcept
    : entries_(std::move(other.entries_)), blocks_(std::move(other.blocks_)), block_(other.block_), offset_(other.offset_) {
    // The source must be left empty with its cursor at zero, because it is used again:
    // World::flush moves the world's queue out and commands then push into the emptied one.
    other.entries_.clear();
    other.blocks_.clear();
    other.block_ = other.offset_ = 0;
}

CommandQueue& CommandQueue::operator=(CommandQueue&& other) noexcept {
    if (this != &other) {
        // Commands still waiting here are discarded through their functions before the blocks
        // holding them are replaced.
        clear();
        entries_ = std::move(other.entries_);
        blocks_ = std::move(other.blocks_);
        block_ = other.block_;
        offset_ = other.offset_;
        other.entries_.clear();
        other.blocks_.clear();
        other.block_ = other.offset_ = 0;
    }
    return *this;
}

CommandQueue::~CommandQueue() { clear(); }

// Hands out memory by moving an offset through a list of blocks. At offset 10, a request for 24
// bytes aligned to 8 starts at 16 and leaves the offset at 40. A request that does not fit moves
// on to the next block, leaving the rest of the current one unused. The mask needs align to be a
// power of two. Earlier pointers stay valid when a block is added, since the list owns the blocks
// by pointer.
void* CommandQueue::allocate(std::size_t size, std::size_t align) {
    constexpr std::size_t block_size = 16 * 1024;
    for (;;) {
        if (block_ < blocks_.size()) {
            std::size_t at = (offset_ + align - 1) & ~(align - 1);
            if (at + size <= blocks_[block_].capacity) {
                offset_ = at + size;
                return blocks_[block_].bytes.get() + at;
            }
            ++block_;
            offset_ = 0;
            continue;
        }
        // A request above 16 KiB gets a block of exactly its own size; the next turn of the loop
        // then places it at offset 0.
        std::size_t capacity = std::max(block_size, size);
        blocks_.push_back({std::make_unique<std::byte[]>(capacity), capacity});
        block_ = blocks_.size() - 1;
        offset_ = 0;
    }
}

// Keeps the blocks for reuse and calls no command, so the entries must already have been applied
// or discarded.
void CommandQueue::reset_memory() {
    entries_.clear();
    block_ = 0;
    offset_ = 0;
}

void CommandQueue::clear() {
    // A null world in place of a real one marks the command as dropped rather than applied.
    for (Entry& e : entries_) e.fn(e.command, nullptr);
    reset_memory();
}

void CommandQueue::apply(World& world) {
    // Commands pushed to this same queue while it applies (a Commands built on it and kept by a
    // command) are appended behind and run in this pass: iterate by index.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Taken by value: the command may push to this queue and make entries_ reallocate.
        Entry e = entries_[i];
        e.fn(e.command, &world);
        // What a command queued on the world takes effect before the next command here. The
        // world's own queue is excluded, as flushing it from its own apply would start its entries
        // again.
        if (!world.command_queue().empty() && &world.command_queue() != this) world.flush();
    }
    reset_memory();
    if (&world.command_queue() != this) world.flush();
}

// ---- world: entities ----------------------------------------------------------------------

World::World() = default;

World::~World() {
    // Waiting commands and observers go first, while resources and component storages still exist.
    queue_.clear();
    global_observers_.clear();
    entity_observers_.clear();
    resources_.clear();
    storages_.clear();
}

// Gives a usable handle at once, but the entity is not counted as live until ensure_live or flush
// turns its slot live.
Entity World::reserve_entity() {
    Entity e = allocate(EntitySlot::Reserved);
    reserved_.push_back(e.index);
    return e;
}

bool World::ensure_live(Entity e) {
    // A stale handle has an older generation than its slot, even when the index is in use again.
    if (e.index >= slots_.size() || slots_[e.index].generation != e.generation) return false;
    EntitySlot& slot = slots_[e.index];
    if (slot.state == EntitySlot::Reserved) {
        // The index stays in reserved_; flush checks the state again, so the entity is not counted
        // twice.
        slot.state = EntitySlot::Live;
        ++live_count_;
        live_order_valid_ = false;
    }
    return slot.state == EntitySlot::Live;
}

// Rebuilt only after something cleared live_order_valid_. The result refers to the cache itself,
// so a later rebuild changes it under the caller. Slots are gathered by index and then sorted by
// seq.
const std::vector<std::uint32_t>& World::live_in_spawn_order() {
    if (live_order_valid_) return live_order_;
    live_order_.clear();
    live_order_.reserve(live_count_);
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].state == EntitySlot::Live) live_order_.push_back(i);
    std::sort(live_order_.begin(), live_order_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return slots_[a].seq < slots_[b].seq; });
    live_order_valid_ = true;
    return live_order_;
}

// Unlinks the entity from its parent and children before its own components go. Children lose
// their Parent but stay alive. Returns false if the entity is not there.
bool World::despawn(Entity e) {
    if (!contains(e)) return false;
    if (const Parent* p = get<Parent>(e)) {
        // Copied out of the component, so the handle does not depend on the storage while the
        // parent is edited.
        Entity parent = p->entity;
        if (auto* children = get_mut<Children>(parent)) {
            std::erase(children->entities, e);
            if (children->entities.empty()) remove<Children>(parent);
        }
    }
    if (const Children* c = get<Children>(e)) {
        for (Entity child : c->entities) remove<Parent>(child);
    }
    if (!entity_observers_.empty()) despawn_observers_of(e);
    for (StorageBase* s : storage_list_)
        if (s->remove(e.index)) note_removed(s->type(), e);
    live_order_valid_ = false;
    // From here on existing handles to this slot no longer match; the index then becomes available
    // again.
    ++slots_[e.index].generation;
    slots_[e.index].state = EntitySlot::Free;
    free_.push_back(e.index);
    --live_count_;
    return true;
}

EntityWorldMut World::entity(Entity e) {
    if (!ensure_live(e)) panic("Entity " + describe(e) + " does not exist");
    return EntityWorldMut(*this, e);
}

Option<EntityWorldMut> World::get_entity(Entity e) {
    if (!ensure_live(e)) return Option<EntityWorldMut>();
    return Option<EntityWorldMut>(EntityWorldMut(*this, e));
}

void World::panic_dead_entity(Entity e, std::string_view what) const {
    panic("Could not " + std::string(what) + " entity " + describe(e) + ": it does not exist");
}

void World::panic_missing_resource(std::string_view name) const {
    panic("Resource does not exist: " + std::string(name));
}

// ---- world: components --------------------------------------------------------------------

void World::on_new_storage(TypeIndex type, std::unique_ptr<StorageBase> s) {
    if (storages_.size() <= type) storages_.resize(type + 1);
    // The plain pointer is taken before ownership moves into storages_, which is indexed by type
    // and may have gaps; this list has none.
    storage_list_.push_back(s.get());
    storages_[type] = std::move(s);
}

// Holds one requirement per required type: a later one replaces the earlier in place and keeps its
// position in the order.
void World::add_requirement(TypeIndex owner, detail::Requirement r) {
    if (required_.size() <= owner) required_.resize(owner + 1);
    auto& list = required_[owner];
    for (auto& existing : list)
        if (existing.type == r.type) {
            existing = std::move(r);
            return;
        }
    list.push_back(std::move(r));
}

void World::apply_required(TypeIndex type, Entity e) {
    // Inserting a required component may register further requirements and grow required_.
    for (std::size_t i = 0; i < required_[type].size(); ++i) {
        // A copy, since the insertion may move the list being read.
        detail::Requirement r = required_[type][i];
        r.insert_if_absent(r.maker.get(), *this, e);
    }
}

// ---- world: resources, commands, events -----------------------------------------------------

void World::set_resource(TypeIndex t, std::unique_ptr<ResourceBase> r) {
    if (resources_.size() <= t) resources_.resize(t + 1);
    resources_[t] = std::move(r);
}

// Reserved entities turn live first, so that queued commands find them.
void World::flush() {
    for (std::uint32_t index : reserved_) {
        if (slots_[index].state == EntitySlot::Reserved) {
            live_order_valid_ = false;
            slots_[index].state = EntitySlot::Live;
            ++live_count_;
        }
    }
    reserved_.clear();
    while (!queue_.empty()) {
        // Moved out before applying, so commands queued meanwhile land in an empty queue_ and do
        // not disturb the one being run.
        CommandQueue pending = std::move(queue_);
        pending.apply(*this);
    }
}

// Does nothing until enough ticks have passed since the last pass, then clamps the ticks of
// storages, resources and the world's last change against the current one. Returns whether it did
// so.
bool World::check_change_ticks() {
    if (Tick(change_tick_ - last_check_tick_) < check_tick_threshold) return false;
    for (StorageBase* s : storage_list_) s->clamp_ticks(change_tick_);
    for (auto& r : resources_) {
        if (!r) continue;
        clamp_tick(r->ticks.added, change_tick_);
        clamp_tick(r->ticks.changed, change_tick_);
    }
    clamp_tick(last_change_tick_, change_tick_);
    last_check_tick_ = change_tick_;
    return true;
}

void World::register_event(TypeIndex t, void (*update)(World&)) {
    for (auto& [type, fn] : event_updaters_)
        if (type == t) return;
    event_updaters_.emplace_back(t, update);
}

void World::update_events() {
    for (auto& [type, fn] : event_updaters_) fn(*this);
}

bool World::update_events_if_due() {
    // When events wait for the fixed step, calls between steps leave them alone; the flag is then
    // used up, so several steps before one call still cause a single update.
    if (events_wait_for_fixed_ && !fixed_step_ran_) return false;
    fixed_step_ran_ = false;
    update_events();
    return true;
}

// ---- world: observers -----------------------------------------------------------------------

ObserverId World::add_observer_erased(std::shared_ptr<detail::ObserverBase> o) {
    o->id = next_observer_++;
    // Read before o is moved into a list.
    ObserverId id = o->id;
    if (o->watched.is_placeholder()) {
        if (global_observers_.size() <= o->event) global_observers_.resize(o->event + 1);
        global_observers_[o->event].push_back(std::move(o));
    } else {
        entity_observers_.push_back(std::move(o));
    }
    return id;
}

void World::remove_observer(ObserverId id) {
    for (auto& list : global_observers_) std::erase_if(list, [&](auto& o) { return o->id == id; });
    std::erase_if(entity_observers_, [&](auto& o) { return o->id == id; });
}

void World::despawn_observers_of(Entity e) {
    std::erase_if(entity_observers_, [&](auto& o) { return o->watched == e; });
}

// Runs the target's own observers, then the global ones for the event, and repeats this for the
// parent while propagate stays set. For a child under a root, global observers therefore run
// twice, with target naming the child and then the root. The snapshot shares ownership, so an
// observer removed during a round stays alive and still runs in that round.
void World::run_observers(TypeIndex event, void* trigger, detail::TriggerState& state) {
    // Observers may add or remove observers: run over snapshots.
    std::vector<std::shared_ptr<detail::ObserverBase>> batch;
    for (;;) {
        batch.clear();
        if (!state.target.is_placeholder()) {
            for (auto& o : entity_observers_)
                if (o->event == event && o->watched == state.target) batch.push_back(o);
        }
        if (event < global_observers_.size())
            batch.insert(batch.end(), global_observers_[event].begin(), global_observers_[event].end());
        for (auto& o : batch) o->run(trigger, *this);
        if (!state.propagate || state.target.is_placeholder()) break;
        // Looked up after the observers ran, so a parent changed by them is the one followed.
        const Parent* p = get<Parent>(state.target);
        if (!p) break;
        state.target = p->entity;
    }
    // Commands queued by observers wait until the whole climb is over.
    flush();
}

}  // namespace engine
