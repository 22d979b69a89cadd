/*
 * Carries app messages from the channel into the event system during Update.
 */
#include "interop/channel/channel.hpp"

namespace quorvex::interop {

void add_channel_event(engine::App& app, ChannelReceiver<types::AppMessage> receiver) {
    // The engine's function of the same name, which takes the world; the system below needs the
    // receiver it stores.
    engine::add_channel_event(app.world(), std::move(receiver));
    app.add_systems(engine::Update, channel_to_event);
}

void channel_to_event(engine::ResMut<ChannelReceiver<types::AppMessage>> receiver,
                      engine::EventWriter<types::AppMessage> events) {
    for (types::AppMessage& message : receiver->drain()) events.send(std::move(message));
}

} // namespace quorvex::interop
