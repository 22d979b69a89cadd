#!/usr/bin/env bash
# Time from exec to the first presented frame, over 10 runs in a home of their own without settings
# or assets. One uncounted run first: it makes the configuration folder and registers the URL
# scheme, which later starts only read. Usage: bench/startup/startup.sh [path/to/quorvex] [runs]
# Starts its own X server when there is no DISPLAY.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$root/build/release/src/quorvex}
runs=${2:-10}
if [ ! -x "$program" ]; then
  echo "no program at $program (build it: cmake --build build/release --target quorvex)" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$program" "$runs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=()
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
for i in $(seq 0 "$runs"); do
  (
    export HOME="$home" XDG_RUNTIME_DIR="$home/run" NO_COLOR=1 SDL_AUDIODRIVER=dummy
    unset XDG_CONFIG_HOME XDG_DATA_HOME
    date +%s%N > "$work/t0"
    exec "$program" > /dev/null 2> "$work/err$i"
  ) &
  pid=$!
  line=""
  for _ in $(seq 500); do
    line=$(grep -m1 "First frame presented" "$work/err$i" || true)
    [ -n "$line" ] && break
    sleep 0.02
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$line" ]; then
    echo "run $i: no frame presented" >&2
    cat "$work/err$i" >&2
    exit 1
  fi
  shown=$(date -d "${line%% *}" +%s%N)
  ms=$(( (shown - $(cat "$work/t0")) / 1000 ))
  if [ "$i" -eq 0 ]; then
    printf 'first start (not counted): %.1f ms\n' "$(echo "$ms / 1000" | bc -l)"
    continue
  fi
  times+=("$ms")
  printf 'run %2d: %6.1f ms\n' "$i" "$(echo "$ms / 1000" | bc -l)"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
n=${#sorted[@]}
median=${sorted[$((n / 2))]}
printf 'exec to first frame over %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n' "$n" \
  "$(echo "$median / 1000" | bc -l)" "$(echo "${sorted[0]} / 1000" | bc -l)" \
  "$(echo "${sorted[$((n - 1))]} / 1000" | bc -l)"
