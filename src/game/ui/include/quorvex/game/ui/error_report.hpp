#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "engine/app/system.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/resource.hpp"
#include "engine/error.hpp"

namespace engine {
class App;
class World;
}

namespace quorvex::game::ui::error_report {

enum class ErrorKind : std::uint8_t { Fatal, UnsupportedDrill, Network, General };

// The title the error-report screen shows above the message.
const char* title(ErrorKind kind);
// The label of the screen's one button: "Exit" for a fatal error, else the way back.
const char* button_label(ErrorKind kind);

// The error the error-report screen shows; a resource.
struct ErrorReport {
    std::string message;
    ErrorKind kind = ErrorKind::General;
};

// Queues the error-report command: when applied it stores the report and requests AppState
// ErrorReport.
void report_error(engine::Commands& commands, std::string message, ErrorKind kind);

// Piped after a fallible set-up system: an error becomes a General report.
void handle_error_with_report(engine::In<std::expected<void, engine::Error>> result, engine::Commands commands);

// Builds the error-report screen on entering AppState ErrorReport.
void setup_error_report(engine::World& world);

// ErrorReport with its initial value and the screen.
struct ErrorReportPlugin {
    void build(engine::App& app);
};

} // namespace quorvex::game::ui::error_report
