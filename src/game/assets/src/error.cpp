/*
 * Looks for a failed asset among the tracked handles and passes its error text on as a fatal
 * report.
 */
#include "quorvex/game/assets/error.hpp"

#include "quorvex/game/ui/error_report.hpp"

namespace quorvex::game::assets::error {

void check_asset_errors(engine::Commands commands, engine::Res<engine::asset::AssetServer> server,
                        engine::Res<simple_assets::AssetProgressTracker> tracker)
{
    // Handles that are still loading give no failure, so nothing is reported for them.
    if (auto failure = tracker->first_failure(*server))
        ui::error_report::report_error(commands, std::move(*failure), ui::error_report::ErrorKind::Fatal);
}

} // namespace quorvex::game::assets::error
