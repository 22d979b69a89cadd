#!/usr/bin/env bash
# Runs session_bench in a 1280x720 X server with a home of its own, beside the stand-in web service
# (bench/game_bench/fake_site.py, python3 needed). The service refuses the program's first site
# checks, one per menu start, so those drills start from the built-in menu; after them its page
# starts the drills. For the figures of a 2-core machine:
#   taskset -c 0,1 env LP_NUM_THREADS=2 bench/session_bench/session_bench.sh
# Usage: bench/session_bench/session_bench.sh [menu starts] [site starts] [seconds of play] [windowed]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${QV_SESSION_BENCH:-$root/build/rel/bench/session_bench/session_bench}
if [ ! -x "$bench" ]; then
  echo "no bench at $bench (cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON && cmake --build build/rel --target session_bench)" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" && chmod 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy NO_COLOR=1
unset XDG_CONFIG_HOME XDG_DATA_HOME
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$root/bench/game_bench/fake_site.py" "$port" "${1:-5}" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.1)" 2>/dev/null && break
  sleep 0.1
done
# As localhost: a site over plain http is shown only from this machine, under that name.
export QV_UPDATE_URL=http://localhost:$port QV_BACKEND_URL=http://localhost:$port
"$bench" "$@" 2>"$work/log" || { tail -20 "$work/log" >&2; exit 1; }
if [ -n "${QV_SESSION_LOG:-}" ]; then cp "$work/log" "$QV_SESSION_LOG"; fi
