#pragma once

#include "engine/app/app.hpp"
#include "engine/app/system_param.hpp"
#include "engine/ecs/channel.hpp"
#include "interop/types/app_message.hpp"

namespace quorvex::interop {

// The sending end any thread may hold (cloned out of its resource) and the single receiving end,
// drained on the frame loop. Sending never blocks and the queue has no limit.
template <class T>
using ChannelSender = engine::ChannelSender<T>;
template <class T>
using ChannelReceiver = engine::ChannelReceiver<T>;

using AppMessageSender = ChannelSender<types::AppMessage>;

// Registers the AppMessage events, holds `receiver` as a resource and drains it every frame. A
// second call stops the program.
void add_channel_event(engine::App& app, ChannelReceiver<types::AppMessage> receiver);

// Moves every waiting message into the AppMessage events, oldest first.
void channel_to_event(engine::ResMut<ChannelReceiver<types::AppMessage>> receiver,
                      engine::EventWriter<types::AppMessage> events);

} // namespace quorvex::interop
