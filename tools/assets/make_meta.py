#!/usr/bin/env python3
"""Writes the settings file beside every built-in asset (the asset's path with ".meta" appended):
which loader reads it and with which settings. Rerun after changing any asset."""
import hashlib
import json
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2] / "assets"
BOTH_WORLDS = ["main_world", "render_world"]

# The images would be supercompressed textures in a build with a texture transcoder; ours ships
# them as PNG, and the settings say so.
LOADERS = {
    ".png": ("image", {"format": "png", "is_srgb": True, "sampler": "default", "asset_usage": BOTH_WORLDS}),
    ".ktx2": ("image", {"format": "from_extension", "is_srgb": True, "sampler": "default", "asset_usage": BOTH_WORLDS}),
    ".glb": ("gltf", {"load_meshes": BOTH_WORLDS, "load_materials": BOTH_WORLDS, "load_cameras": True,
                      "load_lights": True, "include_source": False}),
    ".mp3": ("mp3", {}),
    ".ogg": ("ogg", {}),
    ".ttf": ("font", {}),
    ".wgsl": ("shader", {}),
}


def main():
    count = 0
    for path in sorted(ROOT.rglob("*")):
        if not path.is_file() or path.suffix not in LOADERS:
            continue
        loader, settings = LOADERS[path.suffix]
        content = path.read_bytes()
        asset = {"Load": {"loader": loader, "settings": settings}}
        content_hash = hashlib.sha256(content).hexdigest()[:32]
        full_hash = hashlib.sha256(content + json.dumps(asset, sort_keys=True).encode()).hexdigest()[:32]
        meta = {
            "meta_format_version": "1.0",
            "asset": asset,
            "processed_info": {"hash": content_hash, "full_hash": full_hash, "process_dependencies": []},
        }
        Path(str(path) + ".meta").write_text(json.dumps(meta, indent=2) + "\n")
        count += 1
    print(count, "settings files")


if __name__ == "__main__":
    main()
