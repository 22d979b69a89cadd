#pragma once

#include <string>

namespace engine::asset {

// Where an asset is in its life as the asset server sees it. Loaded means the asset itself is in
// its store; what it refers to may still be loading.
class LoadState {
public:
    enum class Kind { NotLoaded, Loading, Loaded, Failed };

    LoadState() = default;
    static LoadState not_loaded() { return LoadState(Kind::NotLoaded, {}); }
    static LoadState loading() { return LoadState(Kind::Loading, {}); }
    static LoadState loaded() { return LoadState(Kind::Loaded, {}); }
    static LoadState failed(std::string error) { return LoadState(Kind::Failed, std::move(error)); }

    Kind kind() const { return kind_; }
    bool is_loaded() const { return kind_ == Kind::Loaded; }
    bool is_failed() const { return kind_ == Kind::Failed; }
    bool is_loading() const { return kind_ == Kind::Loading; }
    // The display text of the failure; empty unless failed.
    const std::string& error() const { return error_; }

    friend bool operator==(const LoadState&, const LoadState&) = default;

private:
    LoadState(Kind kind, std::string error) : kind_(kind), error_(std::move(error)) {}

    Kind kind_ = Kind::NotLoaded;
    std::string error_;
};

const char* to_string(LoadState::Kind kind);

} // namespace engine::asset
