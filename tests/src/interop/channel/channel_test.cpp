/*
 * Sends app messages through an engine channel from another thread and checks what the frame loop
 * delivers. The receiver is registered as an event source of the app, and a recording system keeps
 * each message's variant index and pause flag in a resource for the test to read. One frame must
 * deliver all messages in sending order and the next one none, while a second channel for the same
 * message type must end the program.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "interop/channel/channel.hpp"

using namespace quorvex::interop;
using types::AppMessage;

namespace {

struct Seen {
    std::vector<std::size_t> variants;
    std::vector<bool> flags;
};

void record(engine::EventReader<AppMessage> events, engine::ResMut<Seen> seen) {
    for (const AppMessage& m : events.read()) {
        seen->variants.push_back(m.value.index());
        if (auto* t = m.get_if<AppMessage::TogglePaused>()) seen->flags.push_back(t->paused);
    }
}

TEST(MessageChannel, MessagesOfOneProducerArriveInOneFrameInSendingOrder) {
    engine::App app;
    auto [sender, receiver] = engine::channel<AppMessage>();
    app.insert_resource(sender);
    add_channel_event(app, std::move(receiver));
    app.insert_resource(Seen{});
    // Without after(), the recorder could run before the hand-over and miss this frame's messages.
    app.add_systems(engine::Update, engine::system(record).after(channel_to_event));

    std::thread producer([s = sender] {
        s.send(AppMessage{AppMessage::TogglePaused{true}});
        s.send(AppMessage{AppMessage::Menu{}});
        s.send(AppMessage{AppMessage::TogglePaused{false}});
    });
    // Joining first puts all three messages in the channel before the frame starts.
    producer.join();
    app.update();
    EXPECT_EQ(app.world().resource<Seen>().variants, (std::vector<std::size_t>{1, 12, 1}));
    EXPECT_EQ(app.world().resource<Seen>().flags, (std::vector<bool>{true, false}));

    app.update();
    EXPECT_EQ(app.world().resource<Seen>().variants.size(), 3u);
}

void register_twice() {
    engine::App app;
    auto first = engine::channel<AppMessage>();
    auto second = engine::channel<AppMessage>();
    add_channel_event(app, std::move(first.second));
    add_channel_event(app, std::move(second.second));
}

TEST(MessageChannelDeathTest, SecondRegistrationStopsTheProgram) {
    EXPECT_DEATH(register_twice(), "this event channel is already initialized");
}

} // namespace
