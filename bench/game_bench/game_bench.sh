#!/usr/bin/env bash
# Runs game_bench in a 1280x720 X server with a home of its own. Without `site` there is no web
# service and the program plays offline from its built-in menu; with it, fake_site.py stands in for
# the web service and its page starts the drill (python3 needed).
# Usage: bench/game_bench/game_bench.sh [seconds] [low] [site]
set -euo pipefail
target=game_bench bench=${QV_GAME_BENCH:-}
source "$(dirname "$0")/common.sh"
site=0
for arg in "$@"; do [ "$arg" = site ] && site=1; done
if [ $site = 1 ]; then
  port=$(free_port)
  python3 "$root/bench/game_bench/fake_site.py" "$port" &
  server=$!
  trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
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
    trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
    wait_for "$port"
    export QV_UPDATE_URL=http://127.0.0.1:$port
  fi
fi
export QV_BENCH_T0=$(date +%s%N)
"$bench" "$@" 2>"$work/log" || { tail -20 "$work/log" >&2; exit 1; }
