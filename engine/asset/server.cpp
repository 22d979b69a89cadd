/*
 * Gives out a handle at once and does the reading and decoding on IO threads. The first request
 * for a file puts a waiter under the file's key and spawns one job; later requests join that entry
 * while it exists. The job reads settings and bytes without the lock, then finish gives each
 * waiter its part of the result or a failure. Values rest in completed until take_completed passes
 * them on. A missing entry in states tells both steps that the asset was forgotten.
 */
#include "engine/asset/server.hpp"

#include <map>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "engine/asset/meta.hpp"
#include "engine/asset/task_pool.hpp"
#include "engine/log/shown_text.hpp"

namespace engine::asset {

namespace {

struct Source {
    std::unique_ptr<AssetReader> reader;
    bool meta_may_choose_loader = true;
};

// One handle to serve when the file's job ends. It holds an index, not a strong handle, so a
// pending load does not keep the asset alive. No label means the root asset.
struct Waiter {
    AssetIndex index;
    AssetTypeId type;
    std::optional<std::string> label;
    std::string shown;
};

// A path and what a reason quotes may be as long as whoever sent them likes: each is cut as the
// log cuts outside text, where it is put in.
std::string failure(const std::string& shown, const std::string& reason)
{
    return "Failed to load asset '" + log::shown_text(shown) + "': " + reason;
}

std::string in_quotes(std::string_view text)
{
    return "'" + log::shown_text(text) + "'";
}

} // namespace

// The mutex guards the containers below except sources, which only the constructor fills, before
// the pool starts. It is not recursive: the loader lookups take it themselves, so load_file must
// run without it.
struct AssetServer::Impl {
    mutable std::mutex mutex;
    std::map<std::optional<std::string>, Source> sources;
    std::vector<std::shared_ptr<const AssetLoader>> loaders;
    std::unordered_map<const void*, std::shared_ptr<DropQueue>> drop_queues;
    std::unordered_map<AssetIndex, LoadState> states;
    // Weak, so this cache does not keep assets alive: an entry whose handle is gone fails to lock,
    // and the next request replaces it.
    std::unordered_map<std::string, std::weak_ptr<const StrongHandle>> by_path;
    // Keyed by the path without its label, so "a#X" and "a#Y" share one job. An entry stands for a
    // job that is queued or running.
    std::unordered_map<std::string, std::vector<Waiter>> in_flight;
    std::unordered_map<const void*, std::vector<Completed>> completed;
    // Last member: its threads stop before anything they use goes away.
    std::unique_ptr<IoTaskPool> pool;

    // Searches newest first, so a later registration wins although older ones stay in the list.
    // The returned shared_ptr keeps the loader alive while it decodes without the lock.
    std::shared_ptr<const AssetLoader> loader_by_name(const std::string& name) const
    {
        std::lock_guard lock(mutex);
        for (auto it = loaders.rbegin(); it != loaders.rend(); ++it)
            if ((*it)->name() == name)
                return *it;
        return nullptr;
    }

    std::shared_ptr<const AssetLoader> loader_by_extension(const std::string& ext) const
    {
        std::lock_guard lock(mutex);
        for (auto it = loaders.rbegin(); it != loaders.rend(); ++it)
            for (const auto& e : (*it)->extensions())
                if (e == ext)
                    return *it;
        return nullptr;
    }

    // Runs on an IO thread: settings file, loader choice, bytes, decoding.
    std::expected<LoadedAsset, std::string> load_file(const AssetPath& path) const
    {
        auto source = sources.find(path.source());
        if (source == sources.end())
            return std::unexpected(path.source() ? "unknown asset source " + in_quotes(*path.source())
                                                 : std::string("no default asset source"));
        AssetReader& reader = *source->second.reader;

        std::optional<AssetMeta> meta;
        auto meta_bytes = reader.read_meta(path.path());
        if (meta_bytes) {
            auto parsed = parse_asset_meta(*meta_bytes);
            if (!parsed)
                return std::unexpected("bad settings file " + log::shown_text(meta_path_for(path.path())) + ": " +
                                       parsed.error());
            meta = std::move(*parsed);
        } else if (meta_bytes.error().kind != AssetReaderError::Kind::NotFound) {
            return std::unexpected("cannot read settings file " + log::shown_text(meta_path_for(path.path())) +
                                   ": " + meta_bytes.error().to_string());
        }

        const std::string ext = path.extension();
        std::shared_ptr<const AssetLoader> by_ext = loader_by_extension(ext);
        std::shared_ptr<const AssetLoader> loader;
        if (meta) {
            loader = loader_by_name(meta->loader);
            if (!loader)
                return std::unexpected("no asset loader named " + in_quotes(meta->loader));
            // Compares the loader objects, not their names. An extension without a loader leaves
            // by_ext null, so such a file is refused here whatever loader its settings name.
            if (!source->second.meta_may_choose_loader && loader != by_ext)
                return std::unexpected("settings file asks for loader " + in_quotes(meta->loader) + " but a " +
                                       in_quotes("." + ext) + " file from this source is only read by " +
                                       (by_ext ? "'" + by_ext->name() + "'" : std::string("no loader")));
        } else {
            loader = by_ext;
            if (!loader)
                return std::unexpected("no asset loader for the extension " + in_quotes(ext));
        }

        // Read only after a loader is settled, so a file that nothing can decode costs no read of
        // its bytes.
        auto bytes = reader.read(path.path());
        if (!bytes)
            return std::unexpected(bytes.error().to_string());
        LoadContext ctx{path, meta ? meta->settings_json : std::string("{}")};
        return loader->load(*bytes, ctx);
    }

    // Removes the entry and serves its waiters under one lock. An earlier request is among the
    // waiters; a later one finds no entry and starts a new job, so none is left without one.
    void finish(const std::string& file_key, std::expected<LoadedAsset, std::string> result)
    {
        std::lock_guard lock(mutex);
        auto node = in_flight.extract(file_key);
        if (node.empty())
            return;
        for (Waiter& w : node.mapped()) {
            auto state = states.find(w.index);
            if (state == states.end())
                continue;
            if (!result) {
                state->second = LoadState::failed(failure(w.shown, result.error()));
                continue;
            }
            ErasedAsset* value = nullptr;
            if (w.label) {
                for (auto& [label, sub] : result->labeled)
                    if (label == *w.label)
                        value = &sub;
                if (!value) {
                    state->second = LoadState::failed(failure(w.shown, "the file has no sub-asset " + in_quotes(*w.label)));
                    continue;
                }
            } else {
                value = &result->root;
            }
            // A path does not say what the file holds. Asking for a sound where the loader made an
            // image must fail here, before the value reaches take<T>().
            if (!(value->type() == w.type)) {
                state->second = LoadState::failed(failure(
                    w.shown, std::string("it holds a ") + value->type().name + ", not a " + w.type.name));
                continue;
            }
            completed[w.type.key].push_back({w.index, std::move(*value)});
            // A sub-asset asked for twice (by two types) can only be handed over once.
            *value = ErasedAsset::make(std::monostate{});
        }
    }
};

AssetServer::AssetServer(const AssetSourceBuilders& sources, AssetServerSettings settings)
    : impl_(std::make_shared<Impl>())
{
    if (const auto& def = sources.default_source())
        impl_->sources[std::nullopt] = Source{def->reader(), def->meta_may_choose_loader};
    for (const auto& [name, builder] : sources.named())
        impl_->sources[name] = Source{builder.reader(), builder.meta_may_choose_loader};
    impl_->pool = std::make_unique<IoTaskPool>(settings.io_threads);
}

// A moved-from server has no impl_. Otherwise the pool is joined while impl_ is still held: if a
// running job owned the last reference, the pool would be destroyed on its own thread and join
// itself.
AssetServer::~AssetServer()
{
    if (impl_)
        impl_->pool.reset();
}

void AssetServer::register_loader(std::shared_ptr<const AssetLoader> loader)
{
    std::lock_guard lock(impl_->mutex);
    impl_->loaders.push_back(std::move(loader));
}

void AssetServer::register_type(AssetTypeId type, std::shared_ptr<DropQueue> drops)
{
    std::lock_guard lock(impl_->mutex);
    impl_->drop_queues[type.key] = std::move(drops);
}

UntypedHandle AssetServer::load_untyped(AssetTypeId type, std::string_view text) const
{
    Impl& impl = *impl_;
    std::unique_lock lock(impl.mutex);

    // The type is in the key, so one text asked for as two types gives two handles. A failed load
    // is found here too: the file is tried again only once its handle is gone.
    const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(type.key)) + "|" + std::string(text);
    if (auto it = impl.by_path.find(key); it != impl.by_path.end())
        if (auto strong = it->second.lock())
            return UntypedHandle(strong->id(), strong);

    auto path = AssetPath::parse(text);
    std::shared_ptr<DropQueue> drops;
    if (auto q = impl.drop_queues.find(type.key); q != impl.drop_queues.end())
        drops = q->second;
    auto strong = std::make_shared<const StrongHandle>(
        UntypedAssetId{type, next_asset_index()}, path ? std::optional<AssetPath>(*path) : std::nullopt, drops);
    const AssetIndex index = strong->id().index;
    UntypedHandle handle(strong->id(), strong);

    // Both early failures return before by_path is written, so asking again tries again, for
    // example once the type has been registered.
    if (!path) {
        impl.states[index] = LoadState::failed(failure(std::string(text), path.error()));
        return handle;
    }
    if (!drops) {
        impl.states[index] = LoadState::failed(
            failure(std::string(text), std::string("the asset type ") + type.name + " is not registered"));
        return handle;
    }
    impl.by_path[key] = strong;
    impl.states[index] = LoadState::loading();

    const AssetPath file = path->without_label();
    const std::string file_key = file.to_string();
    auto [waiters, first] = impl.in_flight.try_emplace(file_key);
    waiters->second.push_back(Waiter{index, type, path->label(), std::string(text)});
    if (first) {
        // A strong pointer in the job would make Impl own itself through the pool's queue.
        std::weak_ptr<Impl> weak = impl_;
        impl.pool->spawn([weak, file, file_key] {
            auto self = weak.lock();
            if (!self)
                return;
            // load_file has returned before finish takes the lock, so slow reads and decoding do
            // not block other callers.
            self->finish(file_key, self->load_file(file));
        });
    }
    return handle;
}

LoadState AssetServer::load_state(UntypedAssetId id) const
{
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->states.find(id.index);
    return it == impl_->states.end() ? LoadState::not_loaded() : it->second;
}

std::vector<AssetServer::Completed> AssetServer::take_completed(AssetTypeId type) const
{
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->completed.find(type.key);
    if (it == impl_->completed.end())
        return {};
    std::vector<Completed> out;
    for (auto& done : it->second) {
        // A value forgotten since it was decoded is not passed on; it goes away with the erased
        // entry below.
        auto state = impl_->states.find(done.index);
        if (state == impl_->states.end())
            continue;
        state->second = LoadState::loaded();
        out.push_back(std::move(done));
    }
    impl_->completed.erase(it);
    return out;
}

void AssetServer::forget(AssetIndex index) const
{
    std::lock_guard lock(impl_->mutex);
    impl_->states.erase(index);
}

bool AssetServer::is_idle() const
{
    std::lock_guard lock(impl_->mutex);
    // finish removes the entry and files the results in one locked step, so once this is true they
    // can already be taken.
    return impl_->in_flight.empty();
}

bool AssetServer::has_source(std::string_view name) const
{
    return impl_->sources.contains(std::string(name));
}

} // namespace engine::asset
