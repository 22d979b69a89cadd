#pragma once

#include "engine/render/image.hpp"

#include <expected>
#include <memory>

namespace engine::render {

// An OpenGL 4.5 core context with no window (EGL on Mesa's surfaceless platform), made current on
// the creating thread. For tests, benchmarks and off-screen tools.
class HeadlessContext {
 public:
  static std::expected<HeadlessContext, Error> create();
  HeadlessContext(HeadlessContext&&) noexcept;
  HeadlessContext& operator=(HeadlessContext&&) noexcept;
  ~HeadlessContext();

 private:
  struct Impl;
  explicit HeadlessContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::render
