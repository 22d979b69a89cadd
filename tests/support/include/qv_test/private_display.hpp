#pragma once
// An X server of the test's own. Tests that run side by side on one display take each other's
// keyboard focus and lie over each other's windows: a key typed or a click made by one of them
// may reach another's window. A test whose input must reach its own windows draws on a display
// no other test uses.

namespace qv_test {

// Starts a virtual X server (Xvfb) for this process, which picks a display number no other server
// holds, and points DISPLAY at it; the server ends with the process. False, with DISPLAY left as
// it was, when no server could be started.
bool use_private_display();

} // namespace qv_test
