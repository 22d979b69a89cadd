/*
 * Picks the texts for each kind of error and, through a queued command, stores the report and asks
 * for the ErrorReport state.
 */
#include "quorvex/game/ui/error_report.hpp"

#include "engine/state/state.hpp"
#include "quorvex/game/state/states.hpp"

namespace quorvex::game::ui::error_report {

const char* title(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Fatal: return "A fatal error has occurred.";
    case ErrorKind::UnsupportedDrill: return "Unsupported drill";
    case ErrorKind::Network: return "A network error has occurred.";
    case ErrorKind::Other: return "An error has occurred.";
    }
    return "An error has occurred.";
}

void report_error(engine::Commands& commands, std::string message, ErrorKind kind)
{
    // The work waits until the command is applied, so the report travels inside the lambda, which
    // is mutable so it can be moved out.
    commands.add([report = ErrorReport{std::move(message), kind}](engine::World& world) mutable {
        world.insert_resource(std::move(report));
        world.init_resource<engine::NextState<state::AppState>>().set(state::AppState::ErrorReport);
    });
}

} // namespace quorvex::game::ui::error_report
