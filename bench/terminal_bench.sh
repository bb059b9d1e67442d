#!/usr/bin/env bash
# What the terminal front end costs, measured on the real program:
#
#   bench/terminal_bench.sh [SECONDS]      (build first: make build; SECONDS of idling, default 20)
#
# 1. the bytes of the opening (start to the pulsing menu, 131 frames) and the bytes a second while
#    the menu pulses, in each colour mode, on a terminal of libvterm that answers as xterm does;
# 2. a tour of 2148 frames (the members) over a line of 56 kbit/s (bench/throttle.cpp, 10 bits a
#    byte): the run's wall time against the time its frames are due, frames shown late, frames
#    skipped, and the longest a frame waited for the terminal's answer;
# 3. the CPU the program takes idling on the menu in tmux (a client attached through script(1))
#    against the window's under Xvfb, both without sound and both with the song (SDL's dummy
#    audio device), from /proc over SECONDS after 5 s of start-up; and the program's peak memory.
set -euo pipefail

# Used by the runs below: the program's standard error (the --stats line) kept in a file, apart
# from the terminal it draws on.
if [ "${1:-}" = --stats-of ]; then
  file=$2
  shift 2
  exec "$@" 2>"$file"
fi

seconds=${1:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
zem=$build/zem
for program in "$zem" "$build/terminal_link" "$build/throttle"; do
  [ -x "$program" ] || { echo "$0: $program is missing; run make build first" >&2; exit 1; }
done
work=$(mktemp -d /tmp/zem-terminal-bench.XXXXXX)
xvfb=""
cleanup() {
  tmux -L "zem-bench-$$" kill-server 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
clock=--clock=1997-07-15T21:00:00

echo "== the opening (131 frames) and idling on the pulsing menu, bytes to the terminal"
printf 'wait 130\n' >"$work/opening.txt"
for mode in palette truecolor 256 16; do
  "$build/terminal_link" -- "$root/bench/terminal_bench.sh" --stats-of "$work/opening_$mode" \
    "$zem" --frontend=terminal --sound=off "$clock" --colours="$mode" \
    --script="$work/opening.txt" --stats >/dev/null
  opening=$(sed -n 's/.* \([0-9]*\) bytes to the line.*/\1/p' "$work/opening_$mode")
  idle=$("$build/terminal_link" --warmup=3 --seconds=10 -- "$zem" --frontend=terminal \
    --sound=off "$clock" --colours="$mode" | sed -n 's/ bytes\/s over.*//p')
  printf '%-10s opening %7s bytes   idle %6s bytes/s\n' "$mode" "$opening" "$idle"
done

echo "== the members tour (2148 frames, $(awk 'BEGIN { printf "%.2f", 2148 * 900 * 449 / 28322000 }') s due) over 56 kbit/s"
for mode in palette truecolor; do
  "$build/terminal_link" -- "$build/throttle" --bps=56000 -- "$root/bench/terminal_bench.sh" \
    --stats-of "$work/slow_$mode" "$zem" --frontend=terminal --sound=off "$clock" \
    --colours="$mode" --script="$root/tests/golden/members.txt" --stats >"$work/slow_$mode.txt"
  wall=$(sed -n 's/.* bytes in all, \([0-9.]*\) s,.*/\1/p' "$work/slow_$mode.txt")
  printf '%-10s %s s wall; %s\n' "$mode" "$wall" "$(sed 's/^zem: //' "$work/slow_$mode")"
done

ticks() {  # ticks PID: user + system time so far, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}
cpu() {  # cpu PID...: the share of one core each took over $seconds, after 5 s
  sleep 5
  local before=() pid i=0
  for pid in "$@"; do before+=("$(ticks "$pid")"); done
  sleep "$seconds"
  for pid in "$@"; do
    awk -v a="${before[$i]}" -v b="$(ticks "$pid")" -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
      'BEGIN { printf "%.1f%% ", (b - a) * 100 / hz / s }'
    i=$((i + 1))
  done
}

echo "== CPU idling on the menu ($seconds s; share of one core)"
tmux_run() {  # tmux_run SOUND ENV...: the program in a tmux pane with a client attached
  local sound=$1
  shift
  local name="zem-bench-$$"
  env "$@" tmux -L "$name" -f /dev/null new-session -d -x 80 -y 25 \
    "exec $zem --frontend=terminal --sound=$sound"
  script -qfc "stty rows 30 cols 100; tmux -L $name attach" /dev/null >/dev/null 2>&1 &
  local client=$!
  local pane server
  pane=$(tmux -L "$name" list-panes -F '#{pane_pid}')
  server=$(tmux -L "$name" display-message -p '#{pid}')
  printf 'program, tmux server: %s; program peak memory %s\n' "$(cpu "$pane" "$server")" \
    "$(sed -n 's/^VmHWM:\s*//p' "/proc/$pane/status")"
  tmux -L "$name" kill-server
  wait "$client" 2>/dev/null || true
}
window_run() {  # window_run AUDIODRIVER
  SDL_AUDIODRIVER=$1 DISPLAY=":$display" "$zem" --frontend=window 2>/dev/null &
  local pid=$!
  printf 'program: %s\n' "$(cpu "$pid")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
printf '%-34s' "terminal in tmux, no sound:"
tmux_run off
printf '%-34s' "terminal in tmux, with the song:"
tmux_run on SDL_AUDIODRIVER=dummy
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  display=$(cat "$work/display")
  printf '%-34s' "window at 2x, no sound:"
  window_run none
  printf '%-34s' "window at 2x, with the song:"
  window_run dummy
fi
echo "(this machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1))"
