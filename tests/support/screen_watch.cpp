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

std::optional<ScreenSample> read(Display* x, const std::vector<Area>& areas) {
    const Window root = DefaultRootWindow(x);
    XWindowAttributes screen{};
    if (XGetWindowAttributes(x, root, &screen) == 0) return std::nullopt;
    // One picture of everything the areas cover.
    int left = screen.width, top = screen.height, right = 0, bottom = 0;
    for (const Area& a : areas) {
        left = std::min(left, std::max(0, a.x));
        top = std::min(top, std::max(0, a.y));
        right = std::max(right, std::min(screen.width, a.x + a.width));
        bottom = std::max(bottom, std::min(screen.height, a.y + a.height));
    }
    if (right <= left || bottom <= top) return std::nullopt;
    const auto at = std::chrono::steady_clock::now();
    XImage* image = XGetImage(x, root, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    ScreenSample sample{at, {}};
    for (const Area& a : areas) {
        long r = 0, g = 0, b = 0, n = 0;
        for (int py = std::max(a.y, top); py < std::min(a.y + a.height, bottom); ++py) {
            for (int px = std::max(a.x, left); px < std::min(a.x + a.width, right); ++px) {
                const unsigned long pixel = XGetPixel(image, px - left, py - top);
                r += channel(pixel, image->red_mask);
                g += channel(pixel, image->green_mask);
                b += channel(pixel, image->blue_mask);
                ++n;
            }
        }
        if (n == 0) n = 1;
        sample.colours.push_back({static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)});
    }
    XDestroyImage(image);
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
