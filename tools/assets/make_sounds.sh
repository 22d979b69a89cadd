#!/usr/bin/env bash
# Synthesises the built-in sounds with sox into assets/audio (MP3 and Ogg Vorbis, mono, short).
# Needs sox with MP3 support (Debian packages sox, libsox-fmt-mp3). Rerunnable.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/assets/audio"
mkdir -p "$out/hitsound"
rate=(-r 22050 -c 1)

mp3() { sox -n "${rate[@]}" -C 48 "$out/$1" "${@:2}"; }
ogg() { sox -n "${rate[@]}" -C 2 "$out/$1" "${@:2}"; }

# Music: a slow two-chord pad, long enough to loop without being a burden to ship.
sox -n "${rate[@]}" -C 48 "$out/menusound4.mp3" synth 8 sine 220 sine 277.2 sine 329.6 \
  tremolo 0.25 40 fade q 1 8 1 gain -9
mp3 gun.mp3 synth 0.18 noise lowpass 2500 fade q 0 0.18 0.16 gain -3
mp3 death.mp3 synth 0.35 sine 600-150 fade q 0 0.35 0.3 gain -6
mp3 reload_1.mp3 synth 0.08 square 900 fade q 0 0.08 0.06 gain -12
mp3 reload_2.mp3 synth 0.1 square 650 fade q 0 0.1 0.08 gain -12
mp3 spawn.mp3 synth 0.25 sine 300-900 fade q 0.02 0.25 0.1 gain -9
mp3 despawn.mp3 synth 0.25 sine 900-300 fade q 0.02 0.25 0.1 gain -9
mp3 reward2.mp3 synth 0.3 sine 880 sine 1320 fade q 0 0.3 0.25 gain -8
ogg hover.ogg synth 0.05 sine 1500 fade q 0 0.05 0.04 gain -14
ogg menu_open.ogg synth 0.15 sine 500-800 fade q 0 0.15 0.1 gain -10
ogg menu_close.ogg synth 0.15 sine 800-500 fade q 0 0.15 0.1 gain -10

ogg hitsound/default.ogg synth 0.08 sine 1200 fade q 0 0.08 0.07 gain -6
ogg hitsound/clap.ogg synth 0.1 noise bandpass 1500 400 fade q 0 0.1 0.09 gain -4
ogg hitsound/pong.ogg synth 0.12 sine 440 fade q 0 0.12 0.1 gain -6
ogg hitsound/pop.ogg synth 0.06 sine 1800-400 fade q 0 0.06 0.05 gain -6
ogg hitsound/tap.ogg synth 0.04 square 2000 fade q 0 0.04 0.035 gain -14
ogg hitsound/thud.ogg synth 0.15 sine 120-60 fade q 0 0.15 0.12 gain -3
ls -la "$out" "$out/hitsound"
