/*
 * Opens an EGL display that needs no window, binds desktop OpenGL, creates a 4.5 core context and
 * makes it current without a surface. One owned object holds the display and context from the
 * start, so when a step fails, returning the error also undoes the steps before it.
 */
#include "engine/render/headless.hpp"

#include <epoxy/egl.h>

#include <string>

namespace engine::render {

struct HeadlessContext::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;

  // Unbinds first, because EGL only defers the destruction of a context that is still current.
  // Without a display there is nothing to undo.
  ~Impl() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    eglTerminate(display);
  }
};

HeadlessContext::HeadlessContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HeadlessContext::HeadlessContext(HeadlessContext&&) noexcept = default;
HeadlessContext& HeadlessContext::operator=(HeadlessContext&&) noexcept = default;
// Defined here, where Impl is complete, as unique_ptr needs in order to delete it.
HeadlessContext::~HeadlessContext() = default;

std::expected<HeadlessContext, Error> HeadlessContext::create() {
  // Reads the code while impl is still alive; the EGL calls in its destructor would replace it.
  auto egl_error = [](const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    return std::unexpected(Error{std::string(what) + " (EGL error " + code + ")"});
  };
  auto impl = std::make_unique<Impl>();
  impl->display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (impl->display == EGL_NO_DISPLAY) return egl_error("no surfaceless EGL display");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(impl->display, &major, &minor)) {
    // Cleared so that the destructor does not go on to terminate a display that failed to
    // initialise.
    impl->display = EGL_NO_DISPLAY;
    return egl_error("cannot initialise EGL");
  }
  if (!eglBindAPI(EGL_OPENGL_API)) return egl_error("EGL has no desktop OpenGL");
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  impl->context = eglCreateContext(impl->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (impl->context == EGL_NO_CONTEXT) return egl_error("cannot create an OpenGL 4.5 core context");
  if (!eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context))
    return egl_error("cannot make the OpenGL context current");
  return HeadlessContext(std::move(impl));
}

}  // namespace engine::render
