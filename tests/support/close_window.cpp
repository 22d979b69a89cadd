/*
 * Walks the root window's direct children, matches each one's name exactly against the title, and
 * sends every match a WM_DELETE_WINDOW message over a connection opened for that call alone.
 */
#include "qv_test/close_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qv_test {

int close_window(const std::string& title) {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return 0;
    const Window root = DefaultRootWindow(x);
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(x, "WM_DELETE_WINDOW", False);
    Window unused_root = 0, unused_parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    if (XQueryTree(x, root, &unused_root, &unused_parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            char* name = nullptr;
            const bool named = XFetchName(x, children[i], &name) != 0 && name != nullptr && title == name;
            // Xlib allocated the name, so it is freed before the continue can skip this window.
            if (name != nullptr) XFree(name);
            if (!named) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            // Format 32 means the payload is read from data.l, as longs.
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(delete_window);
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the message goes to the client that created the window.
            // Success means sent, not closed.
            if (XSendEvent(x, children[i], False, NoEventMask, &event) != 0) ++asked;
        }
        if (children != nullptr) XFree(children);
    }
    XSync(x, False);
    XCloseDisplay(x);
    return asked;
}

} // namespace qv_test
