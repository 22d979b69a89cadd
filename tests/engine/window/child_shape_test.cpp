// Its own test binary: the X11 headers' macros must not reach the other window tests.
#include "engine/window/child_shape.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdlib>

namespace {

using engine::window::PixelRect;

// The region a window's bounding shape covers, as the server holds it.
Region bounding_region(Display* display, ::Window window) {
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
    Region region = XCreateRegion();
    for (int i = 0; i < count; ++i) XUnionRectWithRegion(&rects[i], region, region);
    XFree(rects);
    return region;
}

bool bounding_shaped(Display* display, ::Window window) {
    int bounding = 0, clip = 0, x = 0, y = 0, clip_x = 0, clip_y = 0;
    unsigned width = 0, height = 0, clip_width = 0, clip_height = 0;
    XShapeQueryExtents(display, window, &bounding, &x, &y, &width, &height, &clip, &clip_x, &clip_y, &clip_width,
                       &clip_height);
    return bounding != 0;
}

TEST(ChildShape, OnlyTheNamedPartsShowUntilTheWholeWindowIsAskedFor) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const ::Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 180, 0, 0, 0);
    const ::Window child = XCreateSimpleWindow(display, parent, 0, 0, 320, 180, 0, 0, 0xffffff);
    XMapWindow(display, child);
    XMapWindow(display, parent);
    XSync(display, False);

    // A row and the picker below it, overlapping, one reaching past the window's edge.
    ASSERT_TRUE(engine::window::show_only(child, std::vector<PixelRect>{{10, 20, 200, 40}, {150, 50, 200, 90}}));
    XSync(display, False);
    EXPECT_TRUE(bounding_shaped(display, child));
    Region expected = XCreateRegion();
    XRectangle row{10, 20, 200, 40};
    XRectangle picker{150, 50, 200, 90};
    XUnionRectWithRegion(&row, expected, expected);
    XUnionRectWithRegion(&picker, expected, expected);
    Region shown = bounding_region(display, child);
    EXPECT_TRUE(XEqualRegion(shown, expected));
    XDestroyRegion(shown);
    XDestroyRegion(expected);

    // Nothing at all, then the whole window again.
    ASSERT_TRUE(engine::window::show_only(child, std::vector<PixelRect>{}));
    XSync(display, False);
    shown = bounding_region(display, child);
    EXPECT_TRUE(XEmptyRegion(shown));
    XDestroyRegion(shown);
    ASSERT_TRUE(engine::window::show_only(child, std::nullopt));
    XSync(display, False);
    EXPECT_FALSE(bounding_shaped(display, child));

    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

} // namespace
