#include "qv_test/screen_watch.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qv_test {

bool Rgb::near(const Rgb& other, int tolerance) const {
    return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
           std::abs(b - other.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
    return out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

namespace {

int channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = __builtin_ctzl(mask);
    return static_cast<int>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// The mean colour of one area, read on its own; nothing where the screen does not hold it.
std::optional<Rgb> mean_colour(Display* x, Window root, const XWindowAttributes& screen, const Area& a) {
    const int left = std::max(0, a.x), top = std::max(0, a.y);
    const int right = std::min(screen.width, a.x + a.width), bottom = std::min(screen.height, a.y + a.height);
    if (right <= left || bottom <= top) return std::nullopt;
    XImage* image = XGetImage(x, root, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    long r = 0, g = 0, b = 0, n = 0;
    for (int py = 0; py < bottom - top; ++py) {
        for (int px = 0; px < right - left; ++px) {
            const unsigned long pixel = XGetPixel(image, px, py);
            r += channel(pixel, image->red_mask);
            g += channel(pixel, image->green_mask);
            b += channel(pixel, image->blue_mask);
            ++n;
        }
    }
    XDestroyImage(image);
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
        if (!colour) {
            whole = false;
            break;
        }
        sample.colours.push_back(*colour);
    }
    XUngrabServer(x);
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

std::optional<Area> window_area(unsigned long window) {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return std::nullopt;
    std::optional<Area> area;
    XWindowAttributes attributes{};
    int left = 0, top = 0;
    Window child = 0;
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
    if (impl_->thread.joinable()) impl_->thread.join();
    std::lock_guard lock(impl_->mutex);
    return impl_->samples;
}

} // namespace qv_test
