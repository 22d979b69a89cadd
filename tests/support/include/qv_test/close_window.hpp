#pragma once
// A window closed as the player closes it: the window manager's close button asks the program to
// close it (WM_DELETE_WINDOW), and the program decides what follows. The test's X server has no
// window manager to ask. The X headers stay in the source: their macros break ordinary names.

#include <string>

namespace qv_test {

// Asks the top-level windows titled `title` on the screen of $DISPLAY to close, as a window
// manager's close button does. The number of windows asked (0 when none has that title or the
// display cannot be opened).
int close_window(const std::string& title);

} // namespace qv_test
