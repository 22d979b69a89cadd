#!/usr/bin/env bash
# Fetches the font packages from npm and writes the built-in TrueType files to assets/fonts.
# Needs npm and woff2_decompress (Debian package woff2). Rerunnable; overwrites the outputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/assets/fonts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

fetch() { # package version -> unpacked folder
  (cd "$work" && npm pack --silent "$1@$2" >/dev/null)
  local tgz=("$work"/fontsource-"${1#@fontsource/}"-"$2".tgz)
  mkdir -p "$work/${1#@fontsource/}"
  tar -xzf "${tgz[0]}" -C "$work/${1#@fontsource/}" --strip-components=1
  echo "$work/${1#@fontsource/}/files"
}

convert() { # woff2 ttf
  cp "$1" "$work/face.woff2"
  woff2_decompress "$work/face.woff2" >/dev/null
  cp "$work/face.ttf" "$2"
}

rubik=$(fetch @fontsource/rubik 5.3.0)
for pair in Light:300 Regular:400 Medium:500 SemiBold:600 Bold:700 ExtraBold:800 Black:900; do
  name=${pair%%:*}
  weight=${pair##*:}
  convert "$rubik/rubik-latin-$weight-normal.woff2" "$out/Rubik-$name.ttf"
  italic="Rubik-${name}Italic.ttf"
  [ "$name" = Regular ] && italic="Rubik-Italic.ttf"
  convert "$rubik/rubik-latin-$weight-italic.woff2" "$out/$italic"
done

poppins=$(fetch @fontsource/poppins 5.3.0)
convert "$poppins/poppins-latin-700-normal.woff2" "$out/Poppins-Bold.ttf"
convert "$poppins/poppins-latin-700-italic.woff2" "$out/Poppins-BoldItalic.ttf"

# The display face of the logo lettering: Cinzel Decorative, also under the SIL Open Font License.
cinzel=$(fetch @fontsource/cinzel-decorative 5.3.0)
convert "$cinzel/cinzel-decorative-latin-700-normal.woff2" "$out/HopeGold.ttf"

for pkg in rubik poppins cinzel-decorative; do
  cp "$work/$pkg/LICENSE" "$out/LICENSE-$pkg.txt" 2>/dev/null || true
done
ls -la "$out"
