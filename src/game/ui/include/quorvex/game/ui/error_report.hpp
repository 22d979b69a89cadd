#pragma once

#include <string>

#include "engine/ecs/commands.hpp"

namespace quorvex::game::ui::error_report {

enum class ErrorKind { Fatal, UnsupportedDrill, Network, Other };

// The title the error-report screen shows above the message.
const char* title(ErrorKind kind);

// The error the error-report screen shows; a resource.
struct ErrorReport {
    std::string message;
    ErrorKind kind = ErrorKind::Other;
};

// Queues the error-report command: when applied it stores the report and requests AppState
// ErrorReport.
void report_error(engine::Commands& commands, std::string message, ErrorKind kind);

} // namespace quorvex::game::ui::error_report
