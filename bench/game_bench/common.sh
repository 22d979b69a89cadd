# The set-up the whole-program benchmarks share, sourced by their scripts with `target` set to the
# benchmark's name and `bench` to an override of its path (or empty). Re-runs the calling script in
# a 1280x720 X server of its own when there is no display, and gives it $root, $bench and $work, a
# home (and shader cache) of its own that is removed at exit, plus free_port and wait_for.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench=${bench:-$root/build/rel/bench/$target/$target}
if [ ! -x "$bench" ]; then
  echo "no bench at $bench (cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON && cmake --build build/rel --target $target)" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" && chmod 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy NO_COLOR=1
# The GL driver keeps the shaders it compiled under the user's home from the password file, not
# $HOME: without a cache of its own each run found what earlier runs, of any build, left there. A
# run starts from an empty one, as a player's first run of a build does; QV_BENCH_SHADER_CACHE
# names a folder to keep between runs instead, for the figures of the runs after the first.
export MESA_SHADER_CACHE_DIR="${QV_BENCH_SHADER_CACHE:-$work/shader-cache}"
unset XDG_CONFIG_HOME XDG_DATA_HOME
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for() {
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.1)" 2>/dev/null && return
    sleep 0.1
  done
}
