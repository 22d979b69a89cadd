#include "interop/events/events.hpp"

namespace quorvex::interop::events {

void read_app_events(engine::EventReader<types::AppMessage> messages,
                     engine::ResMut<engine::NextState<game::state::UpdaterPhase>> updater_phase) {
    for (const types::AppMessage& message : messages.read()) {
        if (auto* status = message.get_if<types::AppMessage::UpdaterStatus>()) updater_phase->set(status->status);
    }
}

} // namespace quorvex::interop::events
