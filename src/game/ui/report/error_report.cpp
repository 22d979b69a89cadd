/*
 * Turns a failure into a request for the error screen: it picks the texts for each kind of error
 * and queues a command that logs the report, stores it as a resource and asks for the ErrorReport
 * state.
 */
#include "quorvex/game/ui/error_report.hpp"

#include "engine/log/log.hpp"
#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::ui::error_report {

const char* title(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Fatal: return "A fatal error has occurred.";
    case ErrorKind::UnsupportedDrill: return "Unsupported drill";
    case ErrorKind::Network: return "A network error has occurred.";
    case ErrorKind::General: return "An error has occurred.";
    }
    // Reached only by a value outside the enumerators.
    return "An error has occurred.";
}

const char* button_label(ErrorKind kind) { return kind == ErrorKind::Fatal ? "Exit" : "Back to menu"; }

void report_error(engine::Commands& commands, std::string message, ErrorKind kind)
{
    commands.add([report = ErrorReport{std::move(message), kind}](engine::World& world) mutable {
        // What the screen shows is gone once the screen is left; the log keeps it.
        QV_LOG_ERROR("Error report: {} {}", title(report.kind), report.message);
        // The move takes the message out of the captured report, so the log line has to come
        // first; the lambda is mutable to allow it.
        world.insert_resource(std::move(report));
        world.init_resource<engine::NextState<state::AppState>>().set(state::AppState::ErrorReport);
    });
}

void handle_error_with_report(engine::In<std::expected<void, engine::Error>> result, engine::Commands commands)
{
    // A successful result queues nothing.
    if (!result.value)
        report_error(commands, std::move(result.value.error().message), ErrorKind::General);
}

} // namespace quorvex::game::ui::error_report
