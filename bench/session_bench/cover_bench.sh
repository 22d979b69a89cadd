#!/usr/bin/env bash
# What the game costs while a cover fills its window, side by side: the processor time of the game's
# process (all its threads, from /proc) per second of wall time under a drill's loading screen held
# up by a level that the stand-in web service sends a few bytes every half second, and idle on the
# service's page; then the first drill start from the built-in menu (session_bench: click to the
# loading screen and to the countdown, the longest gap between frames, the longest a still picture
# went unpresented), with an empty GL
# shader cache as a build's first run has, and with a cache kept from a run before.
# For the figures of a 2-core machine:
#   taskset -c 0,1 env LP_NUM_THREADS=2 bench/session_bench/cover_bench.sh
# Usage: bench/session_bench/cover_bench.sh [seconds sampled, default 10] [starts of each kind, default 3]
set -euo pipefail
target=session_bench bench=${QV_SESSION_BENCH:-}
source "$(dirname "$0")/../game_bench/common.sh"
game=${QV_GAME:-$root/build/rel/src/quorvex}
seconds=${1:-10}
starts=${2:-3}
server=
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT

# Processor time of process $1 over $2 seconds: the whole process, then its busiest threads.
sample_cpu() {
  python3 - "$1" "$2" <<'EOF'
import os, sys, time
pid, seconds = sys.argv[1], float(sys.argv[2])
tick = os.sysconf("SC_CLK_TCK")
def read(path):
    with open(path) as f:
        text = f.read()
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, int(fields[11]) + int(fields[12])
def threads():
    out = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            out[task] = read(f"/proc/{pid}/task/{task}/stat")
        except OSError:
            pass
    return out
start, start_threads, begun = read(f"/proc/{pid}/stat")[1], threads(), time.monotonic()
time.sleep(seconds)
end, end_threads, wall = read(f"/proc/{pid}/stat")[1], threads(), time.monotonic() - begun
share = lambda ticks: 100.0 * ticks / tick / wall
busiest = sorted(((share(t - start_threads.get(k, (n, 0))[1]), n) for k, (n, t) in end_threads.items()), reverse=True)
print(f"{share(end - start):6.1f} %   " + ", ".join(f"{n} {s:.1f}" for s, n in busiest[:4] if s >= 0.5))
EOF
}

# Runs the game against the stand-in service in mode $1 (hold or stay), waits for the service to
# print $2, lets the game settle and samples it.
held_or_idle() {
  local port log pid
  port=$(free_port)
  log="$work/site-$1.log"
  python3 -u "$root/bench/game_bench/fake_site.py" "$port" 0 "$1" >"$log" &
  server=$!
  wait_for "$port"
  mkdir -p "$work/$1"
  HOME="$work/$1" QV_UPDATE_URL=http://localhost:$port QV_BACKEND_URL=http://localhost:$port \
    "$game" >"$work/game-$1.log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do grep -q "$2" "$log" && break; sleep 0.1; done
  if ! grep -q "$2" "$log"; then
    echo "the service never saw '$2'" >&2
    tail -20 "$work/game-$1.log" >&2
    exit 1
  fi
  sleep 5
  sample_cpu "$pid" "$seconds"
  kill "$pid" "$server"
  wait "$pid" "$server" 2>/dev/null || true
  server=
}

# One start from the built-in menu, through session_bench.sh; prints its row of figures.
first_start() {
  QV_SESSION_BENCH="$bench" "$root/bench/session_bench/session_bench.sh" 1 0 1 | awk '$2 == "menu"'
}

echo "cover_bench: $(nproc) processors here, LP_NUM_THREADS=${LP_NUM_THREADS:-unset}; load:$(uptime | sed 's/.*load average//')"
echo "processor time of the game's process per second of wall time, over $seconds s (busiest threads, %)"
printf "  held loading screen  "
held_or_idle hold "level requested"
printf "  idle site page       "
held_or_idle stay "home served"
echo "first start from the built-in menu, ms from the click (session_bench's columns):"
echo "  cache  start  from  change ms  loading ms  countdown ms  longest gap ms (frame after it)              unpresented ms  RSS MiB"
for _ in $(seq "$starts"); do
  QV_BENCH_SHADER_CACHE= first_start | sed 's/^/  empty/'
done
kept="$work/kept-shader-cache"
QV_BENCH_SHADER_CACHE="$kept" first_start >/dev/null
for _ in $(seq "$starts"); do
  QV_BENCH_SHADER_CACHE="$kept" first_start | sed 's/^/  kept /'
done
