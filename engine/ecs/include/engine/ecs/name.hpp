#pragma once
// Name: a human-readable label for an entity (debugging, lookups by tools and tests).

#include <string>
#include <string_view>
#include <utility>

namespace engine {

struct Name {
    std::string text;
    Name() = default;
    explicit Name(std::string t) : text(std::move(t)) {}
    explicit Name(const char* t) : text(t) {}
    std::string_view as_str() const { return text; }
    friend bool operator==(const Name&, const Name&) = default;
};

}  // namespace engine
