/*
 * Declares the game's images, sounds, models and animations as records of handles, each with a
 * table that pairs a handle with its asset path. load_asset_collection walks such a table,
 * requests each path, tracks the handle and queues the filled record as a resource. FontAssets has
 * no table: load_fonts fills it directly, so its handles do not count towards the tracked loading
 * progress.
 */
#pragma once

#include <array>

#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/asset/loaders.hpp"
#include "simple_assets/simple_assets.hpp"

namespace quorvex::game::assets {

using engine::asset::Handle;
using simple_assets::AssetField;

// A new image needs both a member and an entry in asset_fields. A member without an entry still
// compiles, but keeps its default handle because loading fills just what the table lists.
struct ImageAssets {
    Handle<engine::asset::Image> logo;
    Handle<engine::asset::Image> muzzle_flash;
    Handle<engine::asset::Image> particle1;
    Handle<engine::asset::Image> smoke;
    Handle<engine::asset::Image> tracer;
    Handle<engine::asset::Image> hole_decal;
    Handle<engine::asset::Image> status_bar_shape;
    Handle<engine::asset::Image> offscreen;
    Handle<engine::asset::Image> arrow;
    Handle<engine::asset::Image> ui_timer;
    Handle<engine::asset::Image> ui_secondary;
    Handle<engine::asset::Image> clip;
    // The skybox images are KTX2 containers, a format that can hold cube faces and mip levels in
    // one file, unlike the PNG images above.
    Handle<engine::asset::Image> skybox_diffuse;
    Handle<engine::asset::Image> skybox_specular;

    using F = AssetField<ImageAssets, engine::asset::Image>;
    // Entry order is request order, and so the order in which first_failure searches these images.
    // The array length is deduced from the entries. Paths need not match field names: ui_timer
    // loads images/timer.png.
    static constexpr std::array asset_fields{
        F{"logo", &ImageAssets::logo, "images/logo.png"},
        F{"muzzle_flash", &ImageAssets::muzzle_flash, "images/muzzleFlash.png"},
        F{"particle1", &ImageAssets::particle1, "images/particle1.png"},
        F{"smoke", &ImageAssets::smoke, "images/smoke.png"},
        F{"tracer", &ImageAssets::tracer, "images/tracer.png"},
        F{"hole_decal", &ImageAssets::hole_decal, "images/hole_decal.png"},
        F{"status_bar_shape", &ImageAssets::status_bar_shape, "images/status_bar_shape.png"},
        F{"offscreen", &ImageAssets::offscreen, "images/offscreen.png"},
        F{"arrow", &ImageAssets::arrow, "images/arrow.png"},
        F{"ui_timer", &ImageAssets::ui_timer, "images/timer.png"},
        F{"ui_secondary", &ImageAssets::ui_secondary, "images/secondary.png"},
        F{"clip", &ImageAssets::clip, "images/clip.png"},
        F{"skybox_diffuse", &ImageAssets::skybox_diffuse, "images/skybox_diffuse.ktx2"},
        F{"skybox_specular", &ImageAssets::skybox_specular, "images/skybox_specular.ktx2"},
    };
};

// Once requested through load_asset_collection, a sound is tracked like an image, so one that
// fails to load can end in the fatal report of check_asset_errors.
struct AudioAssets {
    Handle<engine::asset::AudioSource> music;
    Handle<engine::asset::AudioSource> gun;
    Handle<engine::asset::AudioSource> hit;
    Handle<engine::asset::AudioSource> death;
    Handle<engine::asset::AudioSource> reload_1;
    Handle<engine::asset::AudioSource> reload_2;
    Handle<engine::asset::AudioSource> spawn;
    Handle<engine::asset::AudioSource> despawn;
    Handle<engine::asset::AudioSource> crit;
    Handle<engine::asset::AudioSource> hover;
    Handle<engine::asset::AudioSource> menu_open;
    Handle<engine::asset::AudioSource> menu_close;

    using F = AssetField<AudioAssets, engine::asset::AudioSource>;
    // The entries mix MP3 and Ogg files, so the audio loader has to support both.
    static constexpr std::array asset_fields{
        F{"music", &AudioAssets::music, "audio/menusound4.mp3"},
        F{"gun", &AudioAssets::gun, "audio/gun.mp3"},
        F{"hit", &AudioAssets::hit, "audio/hitsound/default.ogg"},
        F{"death", &AudioAssets::death, "audio/death.mp3"},
        F{"reload_1", &AudioAssets::reload_1, "audio/reload_1.mp3"},
        F{"reload_2", &AudioAssets::reload_2, "audio/reload_2.mp3"},
        F{"spawn", &AudioAssets::spawn, "audio/spawn.mp3"},
        F{"despawn", &AudioAssets::despawn, "audio/despawn.mp3"},
        F{"crit", &AudioAssets::crit, "audio/reward2.mp3"},
        F{"hover", &AudioAssets::hover, "audio/hover.ogg"},
        F{"menu_open", &AudioAssets::menu_open, "audio/menu_open.ogg"},
        F{"menu_close", &AudioAssets::menu_close, "audio/menu_close.ogg"},
    };
};

// Separate from AnimationAssets, although both read meshes/arms.glb, because a collection holds
// handles of a single asset type.
struct ModelAssets {
    Handle<engine::asset::GltfScene> arms;

    using F = AssetField<ModelAssets, engine::asset::GltfScene>;
    // The part after # selects a labelled piece of the glTF file; labels count from 0, so this is
    // its first scene.
    static constexpr std::array asset_fields{F{"arms", &ModelAssets::arms, "meshes/arms.glb#Scene0"}};
};

// init_animations reads this resource, so it has to be inserted before that runs.
struct AnimationAssets {
    // Clip 1 of the arms model is the sight zoom, clip 2 the reload.
    Handle<engine::asset::GltfAnimation> arms_zoom;
    Handle<engine::asset::GltfAnimation> arms_reload;

    using F = AssetField<AnimationAssets, engine::asset::GltfAnimation>;
    // These labels follow the order of the clips inside the model file. Exporting it with the
    // clips reordered would change which motion each handle plays, with no compile error.
    static constexpr std::array asset_fields{
        F{"arms_zoom", &AnimationAssets::arms_zoom, "meshes/arms.glb#Animation1"},
        F{"arms_reload", &AnimationAssets::arms_reload, "meshes/arms.glb#Animation2"},
    };
};

// The three faces the in-game interface writes with, added to the font store from the program's
// own data, so they are there before any collection has loaded.
struct FontAssets {
    Handle<engine::asset::Font> rubik_medium;
    Handle<engine::asset::Font> poppins_bold;
    Handle<engine::asset::Font> poppins_bold_italic;
};

} // namespace quorvex::game::assets
