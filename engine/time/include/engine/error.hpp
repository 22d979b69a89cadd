#pragma once
// The error of fallible engine and game functions: std::expected<T, engine::Error> carries the
// message text to whoever reports it.

#include <string>

namespace engine {

struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace engine
