#pragma once

#include <expected>
#include <string>

namespace qv_config {

// The message is what the user or the log sees; callers add their own context in front.
struct Error {
  std::string message;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace qv_config
