#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset/asset_path.hpp"
#include "engine/asset/handle.hpp"

namespace engine::asset {

// A loaded value whose type is known only at run time, moved into its typed store on the frame
// thread.
class ErasedAsset {
public:
    template <class T>
    static ErasedAsset make(T value)
    {
        return ErasedAsset(asset_type_id<T>(), new T(std::move(value)), [](void* p) { delete static_cast<T*>(p); });
    }

    AssetTypeId type() const { return type_; }

    // Precondition: type() is T's.
    template <class T>
    T take() &&
    {
        T value(std::move(*static_cast<T*>(ptr_.get())));
        ptr_.reset();
        return value;
    }

    template <class T>
    const T* get() const
    {
        return type_ == asset_type_id<T>() ? static_cast<const T*>(ptr_.get()) : nullptr;
    }

private:
    ErasedAsset(AssetTypeId type, void* ptr, void (*deleter)(void*)) : type_(type), ptr_(ptr, deleter) {}

    AssetTypeId type_;
    std::unique_ptr<void, void (*)(void*)> ptr_;
};

// What a loader makes of one file: the asset itself and its labelled sub-assets ("Scene0").
struct LoadedAsset {
    ErasedAsset root;
    std::vector<std::pair<std::string, ErasedAsset>> labeled;

    template <class T>
    static LoadedAsset of(T value)
    {
        return LoadedAsset{ErasedAsset::make(std::move(value)), {}};
    }
};

struct LoadContext {
    const AssetPath& path;
    // The loader's settings from the settings file, as JSON text ("{}" when there is none).
    std::string settings_json;
};

// Turns the bytes of one kind of file into an asset. Loaders run on IO threads, several at once.
class AssetLoader {
public:
    virtual ~AssetLoader() = default;
    // The name a settings file uses to choose this loader ("image").
    virtual std::string name() const = 0;
    // Lower-case extensions without the dot that imply this loader.
    virtual std::vector<std::string> extensions() const = 0;
    virtual AssetTypeId asset_type() const = 0;
    virtual std::expected<LoadedAsset, std::string> load(std::span<const std::uint8_t> bytes, const LoadContext& ctx) const = 0;
};

} // namespace engine::asset
