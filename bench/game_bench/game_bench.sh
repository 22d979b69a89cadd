#!/usr/bin/env bash
# Runs game_bench in a 1280x720 X server with a home of its own. Without `site` there is no web
# service and the program plays offline from its built-in menu; with it, fake_site.py stands in for
# the web service and its page starts the drill (python3 needed).
# Usage: bench/game_bench/game_bench.sh [seconds] [low] [site]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${QV_GAME_BENCH:-$root/build/rel/bench/game_bench/game_bench}
if [ ! -x "$bench" ]; then
  echo "no bench at $bench (cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/rel --target game_bench)" >&2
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
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for() {
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.1)" 2>/dev/null && return
    sleep 0.1
  done
}
site=0
for arg in "$@"; do [ "$arg" = site ] && site=1; done
if [ $site = 1 ]; then
  port=$(free_port)
  python3 "$root/bench/game_bench/fake_site.py" "$port" &
  server=$!
  trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
  wait_for "$port"
  # As localhost: a site over plain http is shown only from this machine, under that name.
  export QV_UPDATE_URL=http://localhost:$port QV_BACKEND_URL=http://localhost:$port
else
  # The update site answers that there is nothing newer (a failed check is shown for two seconds;
  # without python3 to serve the answer, the check fails at once and that wait is part of the
  # figures). Nothing listens on port 9: the site fails at once and the built-in menu shows.
  export QV_UPDATE_URL=http://127.0.0.1:9 QV_BACKEND_URL=http://127.0.0.1:9
  if command -v python3 >/dev/null 2>&1; then
    mkdir -p "$work/updates/desktop-app"
    echo '{"version": "0.0.0", "url": "", "signature": "", "format": "tar.gz"}' >"$work/updates/desktop-app/version.json"
    port=$(free_port)
    python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/updates" >/dev/null 2>&1 &
    server=$!
    trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
    wait_for "$port"
    export QV_UPDATE_URL=http://127.0.0.1:$port
  fi
fi
export QV_BENCH_T0=$(date +%s%N)
"$bench" "$@" 2>"$work/log" || { tail -20 "$work/log" >&2; exit 1; }
