#pragma once

namespace engine {
class App;
}

namespace engine::web {

// Lets the web views run: their events are handled at the start of every frame, on the main
// thread, before any system looks at what they sent, and as they come while a frame is held
// under a cover.
struct WebPlugin {
    void build(App& app);
};

} // namespace engine::web
