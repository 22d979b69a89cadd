#pragma once

namespace engine {
class App;
}

namespace engine::web {

// Lets the web views run: their events are handled at the start of every frame, on the main
// thread, before any system looks at what they sent.
struct WebPlugin {
    void build(App& app);
};

} // namespace engine::web
