#!/usr/bin/env bash
# Rebuilds every generated built-in asset and its settings file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/make_fonts.sh"
"$here/make_sounds.sh"
python3 "$here/make_images.py"
python3 "$here/make_arms_glb.py"
python3 "$here/make_meta.py"
