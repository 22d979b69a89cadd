#pragma once
// An X server of the test's own. Tests that run side by side on one display take each other's
// keyboard focus and lie over each other's windows: a key typed or a click made by one of them
// may reach another's window. A test whose input must reach its own windows draws on a display
// no other test uses.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qv_test {

// Starts a virtual X server (Xvfb) for this process, which picks a display number no other server
// holds, and points DISPLAY at it; the server ends with the process. False, with DISPLAY left as
// it was, when no server could be started.
bool use_private_display();

// A virtual X server of the test's own that lets in only the clients that show the key it keeps in
// `authority` (a file written here, for the server alone): any other client is refused, as by a
// desktop's display that checks who connects. It ends with the object.
class RefusingDisplay {
public:
    explicit RefusingDisplay(const std::filesystem::path& authority);
    ~RefusingDisplay();
    RefusingDisplay(const RefusingDisplay&) = delete;
    RefusingDisplay& operator=(const RefusingDisplay&) = delete;

    // ":N", or nothing when the server could not be started.
    const std::optional<std::string>& name() const { return name_; }

private:
    pid_t server_ = -1;
    std::optional<std::string> name_;
};

} // namespace qv_test
