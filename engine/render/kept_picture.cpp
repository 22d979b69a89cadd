/*
 * Copies a render target's colour into a texture of its own, and back, with framebuffer blits.
 * Keeping a picture reuses the texture while the size matches and otherwise builds a new one;
 * putting it back works only at that same size. The GL calls need the context that owns the
 * texture to be current.
 */
#include "engine/render/kept_picture.hpp"

#include <epoxy/gl.h>

namespace engine::render {
namespace {

void copy(GLuint from, GLuint to, const RenderTarget& target) {
  const auto w = static_cast<GLint>(target.width), h = static_cast<GLint>(target.height);
  // Both states affect blits: a scissor would clip the copy, and sRGB conversion could change the
  // stored values. They stay off afterwards.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glBlitNamedFramebuffer(from, to, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

}  // namespace

void KeptPicture::keep(const RenderTarget& target) {
  if (!texture_ || target.width != source_.width || target.height != source_.height) {
    // Storage from glTextureStorage2D cannot be resized, so a new size needs a new texture.
    release();
    glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
    glTextureStorage2D(texture_, 1, GL_RGBA8, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
    glCreateFramebuffers(1, &framebuffer_);
    glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, texture_, 0);
  }
  copy(target.framebuffer, framebuffer_, target);
  source_ = target;
  held_ = true;
}

bool KeptPicture::put_back(const RenderTarget& target) const {
  if (!held_ || target.width != source_.width || target.height != source_.height) return false;
  copy(framebuffer_, target.framebuffer, target);
  return true;
}

bool KeptPicture::kept_from(const RenderTarget& target) const {
  return held_ && target.framebuffer == source_.framebuffer && target.width == source_.width &&
         target.height == source_.height;
}

// Makes no GL call when there is no texture, so destruction after abandon() needs no context.
void KeptPicture::release() {
  if (texture_) {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
  }
  abandon();
}

void KeptPicture::abandon() {
  texture_ = framebuffer_ = 0;
  source_ = {};
  held_ = false;
}

}  // namespace engine::render
