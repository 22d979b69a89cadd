#pragma once
// A picture of a render target, kept to be put back in place of drawing it again: an RGBA8
// texture with its framebuffer, made in the GL context current where it is used and made anew
// when the target's size changes; a blit in, a blit out.

#include <cstdint>

#include "engine/render/renderer.hpp"

namespace engine::render {

class KeptPicture {
 public:
  KeptPicture() = default;
  KeptPicture(const KeptPicture&) = delete;
  KeptPicture& operator=(const KeptPicture&) = delete;
  ~KeptPicture() { release(); }

  // Copies what `target` shows in.
  void keep(const RenderTarget& target);
  // Copies the kept picture into `target`; false, and nothing copied, when none is kept or it was
  // kept at another size.
  bool put_back(const RenderTarget& target) const;
  bool held() const { return held_; }
  // Whether the picture held was kept from `target` (the same framebuffer at the same size).
  bool kept_from(const RenderTarget& target) const;
  // The picture held no longer counts; the texture stays for the next one.
  void forget() { held_ = false; }
  // Gives the texture and its framebuffer back to the context.
  void release();
  // Lets go of them without a call into GL: their context is gone, and they with it.
  void abandon();

 private:
  std::uint32_t texture_ = 0, framebuffer_ = 0;
  RenderTarget source_;
  bool held_ = false;
};

}  // namespace engine::render
