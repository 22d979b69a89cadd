#pragma once
// Keeps GlobalTransform and InheritedVisibility in step with Transform, Visibility and the
// hierarchy: both are worked out once a frame in PostUpdate, so every system that runs after
// gameplay (layout, drawing) reads the same, current values. A system that needs them orders
// itself after the propagation functions, which are labels of their own:
//   app.add_systems(PostUpdate, system(layout_ui).after(propagate_visibility));

namespace engine {

class App;

struct TransformPlugin {
    void build(App& app);
};

// Adds the plugin unless the app already has it: for plugins that rely on propagation.
void ensure_transform_plugin(App& app);

}  // namespace engine
