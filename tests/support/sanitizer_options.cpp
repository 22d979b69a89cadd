// Sanitizer settings compiled into every executable of the sanitizer build, so a test reports the
// same way whether ctest, a shell or another test started it. The environment's own *SAN_OPTIONS
// still override these.

extern "C" {

const char* __asan_default_options() {
  return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_options() { return "print_suppressions=0"; }

// Leaks of system libraries the program loads but does not own: the GL driver and its compiler,
// the window system, fonts, the toolkit and the browser engine keep process-lifetime caches.
const char* __lsan_default_suppressions() {
  return
      "leak:libGLX_mesa.so\n"
      "leak:libgallium\n"
      "leak:libLLVM\n"
      "leak:libEGL\n"
      "leak:libGLX.so\n"
      "leak:libGLdispatch\n"
      "leak:libX11.so\n"
      "leak:libxcb\n"
      "leak:libdbus-1\n"
      "leak:libSDL2\n"
      "leak:libfontconfig\n"
      "leak:libglib-2.0\n"
      "leak:libgobject-2.0\n"
      "leak:libgio-2.0\n"
      "leak:libgtk-3\n"
      "leak:libgdk-3\n"
      "leak:libwebkit2gtk-4.1\n"
      "leak:libjavascriptcoregtk-4.1\n"
      "leak:libpango\n"
      "leak:libcairo\n"
      "leak:libharfbuzz\n"
      "leak:libatk\n"
      "leak:libepoxy\n";
}

}

// A library that is unloaded before the leak check leaves its allocations under an unknown module,
// which no suppression can name (the GL driver's are such): in the sanitizer build no library is
// unloaded. The build exports this from every executable so that it takes the C library's place.
extern "C" int dlclose(void*) { return 0; }
