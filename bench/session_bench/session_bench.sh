#!/usr/bin/env bash
# Runs session_bench in a 1280x720 X server with a home of its own, beside the stand-in web service
# (bench/game_bench/fake_site.py, python3 needed). The service refuses the program's first site
# checks, one per menu start, so those drills start from the built-in menu; after them its page
# starts the drills. For the figures of a 2-core machine:
#   taskset -c 0,1 env LP_NUM_THREADS=2 bench/session_bench/session_bench.sh
# Usage: bench/session_bench/session_bench.sh [menu starts] [site starts] [seconds of play] [windowed]
set -euo pipefail
target=session_bench bench=${QV_SESSION_BENCH:-}
source "$(dirname "$0")/../game_bench/common.sh"
port=$(free_port)
python3 "$root/bench/game_bench/fake_site.py" "$port" "${1:-5}" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
wait_for "$port"
# As localhost: a site over plain http is shown only from this machine, under that name.
export QV_UPDATE_URL=http://localhost:$port QV_BACKEND_URL=http://localhost:$port
"$bench" "$@" 2>"$work/log" || { tail -20 "$work/log" >&2; exit 1; }
if [ -n "${QV_SESSION_LOG:-}" ]; then cp "$work/log" "$QV_SESSION_LOG"; fi
