/*
 * Reads colours off the X screen for tests, either once or over and over on a thread of its own.
 * The one-shot functions open a display connection for the call and close it before returning; a
 * ScreenWatch thread keeps one connection until stop() ends it. Both ways of sampling go through
 * read(), which turns each area into one mean colour, so a sample's colours stand in the order of
 * the areas asked for. Samples pass from the thread to the test under the mutex in Impl.
 */
#include "qv_test/screen_watch.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qv_test {

// The tolerance holds for each channel by itself and is inclusive: with 10, a red of 200 matches
// 210 but not 211, however close green and blue are.
bool Rgb::near(const Rgb& other, int tolerance) const {
    return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
           std::abs(b - other.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    return out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

namespace {

// Scales a channel of any width to 0..255: under the mask 0xF800 a field of 16 becomes 16 * 255 /
// 31 = 131. The zero mask is answered first, since __builtin_ctzl(0) is undefined.
int channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = __builtin_ctzl(mask);
    return static_cast<int>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// The pixels of an area that lies on the screen, row by row.
std::optional<std::vector<Rgb>> pixels(Display* x, Window root, const Area& a) {
    XImage* image = XGetImage(x, root, a.x, a.y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    std::vector<Rgb> all;
    all.reserve(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
    for (int py = 0; py < a.height; ++py) {
        for (int px = 0; px < a.width; ++px) {
            const unsigned long pixel = XGetPixel(image, px, py);
            all.push_back({channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                           channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return all;
}

// The mean colour of one area, read on its own; nothing where the screen does not hold it.
std::optional<Rgb> mean_colour(Display* x, Window root, const XWindowAttributes& screen, const Area& a) {
    // Clips to the screen, because XGetImage fails on a rectangle that reaches past the root
    // window: x = -10 with width 30 leaves columns 0 to 19. The mean then covers only the visible
    // part, and the check below keeps n above zero.
    const int left = std::max(0, a.x), top = std::max(0, a.y);
    const int right = std::min(screen.width, a.x + a.width), bottom = std::min(screen.height, a.y + a.height);
    if (right <= left || bottom <= top) return std::nullopt;
    const auto all = pixels(x, root, Area{left, top, right - left, bottom - top});
    if (!all) return std::nullopt;
    long r = 0, g = 0, b = 0;
    for (const Rgb& p : *all) {
        r += p.r;
        g += p.g;
        b += p.b;
    }
    const auto n = static_cast<long>(all->size());
    return Rgb{static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

// Only the areas are read, each on its own (a picture of all they span would be most of the
// screen, many times a second); the server is held meanwhile, so that no client draws between
// two of them and a sample still shows one moment.
std::optional<ScreenSample> read(Display* x, const std::vector<Area>& areas) {
    const Window root = DefaultRootWindow(x);
    XWindowAttributes screen{};
    if (XGetWindowAttributes(x, root, &screen) == 0) return std::nullopt;
    ScreenSample sample{std::chrono::steady_clock::now(), {}};
    XGrabServer(x);
    bool whole = true;
    for (const Area& a : areas) {
        const auto colour = mean_colour(x, root, screen, a);
        // One area wholly off the screen drops the whole sample, so that colours never shift
        // against areas. Leaving by break still reaches the ungrab.
        if (!colour) {
            whole = false;
            break;
        }
        sample.colours.push_back(*colour);
    }
    XUngrabServer(x);
    // The ungrab waits in Xlib's buffer until flushed; without this the server would stay held for
    // other clients while the watch thread sleeps.
    XFlush(x);
    if (!whole) return std::nullopt;
    return sample;
}

} // namespace

std::optional<ScreenSample> read_screen(const std::vector<Area>& areas) {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return std::nullopt;
    auto sample = read(x, areas);
    XCloseDisplay(x);
    return sample;
}

std::optional<std::vector<Rgb>> read_pixels(const Area& area) {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return std::nullopt;
    std::optional<std::vector<Rgb>> all;
    const Window root = DefaultRootWindow(x);
    XWindowAttributes screen{};
    // Unlike the mean, nothing is clipped here: an area partly off the screen gives nullopt, so a
    // result has width * height entries, with pixel (px, py) at py * width + px.
    if (XGetWindowAttributes(x, root, &screen) != 0 && area.x >= 0 && area.y >= 0 && area.width > 0 &&
        area.height > 0 && area.x + area.width <= screen.width && area.y + area.height <= screen.height) {
        all = pixels(x, root, area);
    }
    XCloseDisplay(x);
    return all;
}

std::optional<Area> window_area(unsigned long window) {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return std::nullopt;
    std::optional<Area> area;
    XWindowAttributes attributes{};
    int left = 0, top = 0;
    Window child = 0;
    // The attributes place a window relative to its parent, which may be a window manager's frame,
    // so its origin is translated to the root's coordinates.
    if (XGetWindowAttributes(x, window, &attributes) != 0 && attributes.map_state == IsViewable &&
        XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child) != 0) {
        area = Area{left, top, attributes.width, attributes.height};
    }
    XCloseDisplay(x);
    return area;
}

bool cover_and_uncover(const Area& area) {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return false;
    // Left alone by a window manager, so that it lies exactly where asked, at once.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(x, DefaultScreen(x));
    const Window cover = XCreateWindow(x, DefaultRootWindow(x), area.x, area.y, static_cast<unsigned>(area.width),
                                       static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(x, cover);
    // Has the server carry out the mapping before the unmapping is sent.
    XSync(x, False);
    XUnmapWindow(x, cover);
    XDestroyWindow(x, cover);
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

struct ScreenWatch::Impl {
    std::vector<Area> areas;
    mutable std::mutex mutex;
    std::vector<ScreenSample> samples;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

ScreenWatch::ScreenWatch(std::vector<Area> areas) : impl_(std::make_unique<Impl>()) {
    impl_->areas = std::move(areas);
    Impl* impl = impl_.get();
    // The areas are set before the thread starts and not changed after, so it reads them without
    // the lock. Without a display it ends at once and the samples stay empty.
    impl_->thread = std::thread([impl] {
        Display* x = XOpenDisplay(nullptr);
        if (x == nullptr) return;
        while (!impl->stopping) {
            if (auto sample = read(x, impl->areas)) {
                std::lock_guard lock(impl->mutex);
                impl->samples.push_back(std::move(*sample));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        XCloseDisplay(x);
    });
}

ScreenWatch::~ScreenWatch() { stop(); }

std::vector<ScreenSample> ScreenWatch::samples() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->samples;
}

std::vector<ScreenSample> ScreenWatch::stop() {
    impl_->stopping = true;
    // A second call, as from the destructor after a test's own stop(), finds nothing to join. The
    // join must come before Impl goes, since the thread holds a bare pointer to it.
    if (impl_->thread.joinable()) impl_->thread.join();
    std::lock_guard lock(impl_->mutex);
    return impl_->samples;
}

} // namespace qv_test
