#pragma once
// What the test's X server shows, read from the server many times a second: fast enough to see the
// frames of a change from one view to another, which a screenshot tool is far too slow for. The X
// headers stay in the source: their macros break ordinary names.

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace qv_test {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
    // Within `tolerance` in every channel.
    bool near(const Rgb& other, int tolerance) const;
};

std::ostream& operator<<(std::ostream& out, const Rgb& colour);

// A rectangle of the screen, in pixels from its top left corner.
struct Area {
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
};

struct ScreenSample {
    std::chrono::steady_clock::time_point at;
    // The mean colour of each area, in the order they were given.
    std::vector<Rgb> colours;
};

// The mean colours of `areas` of the screen of $DISPLAY, all read at one moment (no client draws
// between them); nothing when the screen cannot be read or an area lies wholly outside it.
std::optional<ScreenSample> read_screen(const std::vector<Area>& areas);

// The pixels of `area` of the screen of $DISPLAY, row by row from its top left corner; nothing when
// the screen cannot be read or the area does not lie wholly on it.
std::optional<std::vector<Rgb>> read_pixels(const Area& area);

// The area of the screen of $DISPLAY that the X window `window` takes; nothing when it is not there.
std::optional<Area> window_area(unsigned long window);

// Shows a white window over `area` of the screen of $DISPLAY and takes it away again, as another
// program's window raised and lowered would: what lies under it is exposed and must draw that part
// again. False when there was no server to do it on.
bool cover_and_uncover(const Area& area);

// Reads `areas` over and over on a thread of its own, from its construction until stop(). Each
// sample is read at one moment, so it never mixes two frames.
class ScreenWatch {
public:
    explicit ScreenWatch(std::vector<Area> areas);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // The samples taken so far; the watch goes on.
    std::vector<ScreenSample> samples() const;
    std::vector<ScreenSample> stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qv_test
