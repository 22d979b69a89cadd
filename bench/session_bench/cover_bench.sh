#!/usr/bin/env bash
# What the game costs on each screen that stands still, side by side for this build and, when
# named, another one (e.g. a build of the main line): the processor time of the game's process and
# its children (the browser engine's processes) from /proc per second of wall time, and the frames
# the game presented in that time (counted by present_count.c, preloaded), with no input. The
# screens: a drill's loading screen held up by a level that the stand-in web service sends a few
# bytes every half second, the service's page idle, the settings page opened from it, a paused
# drill's pause menu, the settings page over it, the error screen of an unsupported drill and the
# built-in menu of a program that cannot reach the site. Then the first drill start from the
# built-in menu (session_bench of this build: click to the loading screen and to the countdown, the
# longest gap between frames, the longest a still picture went unpresented), with an empty GL
# shader cache as a build's first run has, and with a cache kept from a run before.
# For the figures of a 2-core machine:
#   taskset -c 0,1 env LP_NUM_THREADS=2 bench/session_bench/cover_bench.sh 20 3 /work/before/build/rel
# Usage: bench/session_bench/cover_bench.sh [seconds sampled, default 10] [starts of each kind,
#        default 3; 0 for none] [another build folder to compare with]
set -euo pipefail
target=session_bench bench=${QV_SESSION_BENCH:-}
source "$(dirname "$0")/../game_bench/common.sh"
seconds=${1:-10}
starts=${2:-3}
builds=("$(dirname "$(dirname "$(dirname "$bench")")")")
[ -n "${3:-}" ] && builds+=("$3")
for build in "${builds[@]}"; do
  [ -x "$build/src/quorvex" ] && [ -x "$build/bench/session_bench/session_bench" ] ||
    { echo "no program or session_bench in $build" >&2; exit 1; }
done
server=
game_pid=
trap 'kill $game_pid $server 2>/dev/null || true; rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -o "$work/present_count.so" "$root/bench/session_bench/present_count.c" -ldl

# Processor time of process $1 and its descendants over $2 seconds, and the frames counted in $3.
sample() {
  python3 - "$1" "$2" "$3" <<'EOF'
import os, sys, time
root, seconds, presents_file = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
tick = os.sysconf("SC_CLK_TCK")
def tree():
    procs, children = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        procs[int(entry)] = int(fields[11]) + int(fields[12])
        children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in procs:
            out[pid] = procs[pid]
        todo += children.get(pid, [])
    return out
def presents():
    try:
        with open(presents_file) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 0
start, frames, begun = tree(), presents(), time.monotonic()
time.sleep(seconds)
end, frames, wall = tree(), presents() - frames, time.monotonic() - begun
ticks = sum(t - start.get(pid, 0) for pid, t in end.items())
print(f"{100.0 * ticks / tick / wall:6.1f} %  {frames:5d}")
EOF
}

# The colour of the screen's pixel at $1,$2, as #RRGGBB.
pixel() { import -window root -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }

# Waits until the drill's loading screen has come and gone (its colour at the left of the window's
# middle), then a little more: the countdown is on.
await_drill() {
  local loading=0
  for _ in $(seq 480); do
    case "$(pixel 20 360)" in
      "#121220") loading=1 ;;
      "#000000" | "#224466" | "") ;;
      *) [ $loading = 1 ] && { sleep 2; return; } ;;
    esac
    sleep 0.25
  done
  echo "the drill never showed" >&2
  return 1
}

pause_drill() {
  await_drill
  local window
  window=$(xdotool search --pid "$game_pid" --name '^Quorvex$' | head -1)
  xdotool windowfocus "$window" 2>/dev/null || true
  xdotool key Escape
  sleep 1
}

# The pause menu's "Settings": the second of its secondary buttons down a column left of the labels.
open_settings_over_pause() {
  pause_drill
  local y
  y=$(import -window root -crop 1x720+575+0 +repage -depth 8 txt:- 2>/dev/null | awk -F'[,:]' '
    /#23243B/ { if (!inside) { runs++; first = $2 }; inside = 1; last = $2; next }
    { if (inside && runs == 2) { print int((first + last) / 2); exit } inside = 0 }')
  [ -n "$y" ] || { echo "no pause menu to open the settings from" >&2; return 1; }
  xdotool mousemove 575 "$y" click 1
  sleep 2
}

# Runs program $1 against the stand-in service in mode $2 with $3 refused site checks, waits for
# the text $4 in the service's or the program's output, does $5, lets the game settle and samples it.
screen() {
  local game=$1 mode=$2 refused=$3 await=$4 action=$5 port home
  port=$(free_port)
  home=$(mktemp -d -p "$work")
  python3 -u "$root/bench/game_bench/fake_site.py" "$port" "$refused" "$mode" >"$home/site.log" &
  server=$!
  wait_for "$port"
  HOME="$home" QV_UPDATE_URL=http://localhost:$port QV_BACKEND_URL=http://localhost:$port \
    LD_PRELOAD="$work/present_count.so" QV_BENCH_PRESENTS="$home/presents" "$game" >"$home/game.log" 2>&1 &
  game_pid=$!
  for _ in $(seq 600); do grep -q "$await" "$home/site.log" "$home/game.log" && break; sleep 0.1; done
  if ! grep -q "$await" "$home/site.log" "$home/game.log" || ! $action; then
    echo "  (no figures: '$await' or $action did not come)"
    tail -5 "$home/game.log" >&2
  else
    sleep 5
    sample "$game_pid" "$seconds" "$home/presents"
  fi
  kill "$game_pid" "$server" 2>/dev/null || true
  wait "$game_pid" "$server" 2>/dev/null || true
  game_pid= server=
}

row() {
  local name=$1
  shift
  printf "  %-36s" "$name"
  for build in "${builds[@]}"; do
    printf "%s        " "$(screen "$build/src/quorvex" "$@" | tail -1)"
  done
  echo
}

# One start from the built-in menu by the session_bench of build $1, through session_bench.sh;
# prints its row of figures.
first_start() {
  QV_SESSION_BENCH="$1/bench/session_bench/session_bench" "$root/bench/session_bench/session_bench.sh" 1 0 1 |
    awk '$2 == "menu"'
}

echo "cover_bench: $(nproc) processors here, LP_NUM_THREADS=${LP_NUM_THREADS:-unset}; load:$(uptime | sed 's/.*load average//')"
echo "processor time of the game and its children per second of wall time, and frames presented, over $seconds s, of"
for i in "${!builds[@]}"; do echo "  build $((i + 1)): ${builds[$i]}"; done
printf "  %-36s" "screen"
for i in "${!builds[@]}"; do printf "build %d: CPU  frames  " $((i + 1)); done
echo
row "held loading screen" hold 0 "level requested" :
row "idle site page" stay 0 "home served" :
row "settings page from the site" settings 0 "home served" :
row "pause menu (world paused)" site 0 "drill served" pause_drill
row "settings page over a paused drill" site 0 "drill served" open_settings_over_pause
row "error screen, unsupported drill" unsupported 0 "drill served" :
row "built-in menu, offline" stay 100000 "showing the built-in drill menu" :
[ "$starts" -gt 0 ] || exit 0
echo "first start from the built-in menu, ms from the click (session_bench's columns):"
echo "  build cache  start  from  change ms  loading ms  countdown ms  longest gap ms (frame after it)              unpresented ms  RSS MiB"
for i in "${!builds[@]}"; do
  for _ in $(seq "$starts"); do
    QV_BENCH_SHADER_CACHE= first_start "${builds[$i]}" | sed "s/^/  $((i + 1))     empty/"
  done
  kept="$work/kept-shader-cache-$i"
  QV_BENCH_SHADER_CACHE="$kept" first_start "${builds[$i]}" >/dev/null
  for _ in $(seq "$starts"); do
    QV_BENCH_SHADER_CACHE="$kept" first_start "${builds[$i]}" | sed "s/^/  $((i + 1))     kept /"
  done
done
