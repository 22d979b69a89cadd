// Apart from the rest of the window: the X11 headers bring macros (None, Bool, Status) that
// collide with ordinary names.
#include "engine/window/child_shape.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace engine::window {
namespace {

// A connection of its own, opened on first use and kept: shapes are asked for rarely, and the
// toolkits' connections are theirs.
Display* display() {
    static std::once_flag once;
    static Display* connection = nullptr;
    std::call_once(once, [] {
        connection = XOpenDisplay(nullptr);
        int event_base = 0;
        int error_base = 0;
        if (connection != nullptr && !XShapeQueryExtension(connection, &event_base, &error_base)) {
            XCloseDisplay(connection);
            connection = nullptr;
        }
    });
    return connection;
}

short clamp_short(long value) {
    return static_cast<short>(std::clamp<long>(value, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()));
}

unsigned short clamp_ushort(std::uint32_t value) {
    return static_cast<unsigned short>(std::min<std::uint32_t>(value, std::numeric_limits<unsigned short>::max()));
}

} // namespace

bool show_only(unsigned long child, const std::optional<std::vector<PixelRect>>& visible) {
    Display* x = display();
    if (x == nullptr || child == 0) return false;
    if (!visible) {
        XShapeCombineMask(x, child, ShapeBounding, 0, 0, 0, ShapeSet);
    } else {
        std::vector<XRectangle> rects;
        rects.reserve(visible->size());
        for (const PixelRect& r : *visible) {
            rects.push_back({clamp_short(r.x), clamp_short(r.y), clamp_ushort(r.width), clamp_ushort(r.height)});
        }
        XShapeCombineRectangles(x, child, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                                Unsorted);
    }
    // Handled before this returns, not only sent: the server may take another connection's next
    // request (the toolkit's, a reader of the shape) before a request this one only flushed.
    XSync(x, False);
    return true;
}

} // namespace engine::window
