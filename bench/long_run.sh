#!/usr/bin/env bash
# The long run: the program cycling through every section for a long time, to see that memory
# stays flat, frames keep their pace and the song keeps in step with the picture.
#
#   bench/long_run.sh [headless|window|both] [WINDOW_SECONDS]
#   AUDIO_DRIVER=disk bench/long_run.sh window   (SDL's audio driver for the window; dummy by default)
#
# headless: one hour of virtual time (and, for comparison, one cycle) with the song rendered,
#           peak RSS from /usr/bin/time, frames run and wall time.
# window:   WINDOW_SECONDS (default 600) of real time in the window on a private Xvfb: RSS every
#           30 s, late frames, and the audio the device took against the frames the machine ran.
# Build first (make build).
set -euo pipefail

mode=${1:-both}
window_seconds=${2:-600}
audio_driver=${AUDIO_DRIVER:-dummy}
root=$(cd "$(dirname "$0")/.." && pwd)
zem=$root/build/zem
frames_per_second=70.0868   # 28.322 MHz / (900 x 449)
audio_rate_hz=49716

if [ ! -x "$zem" ]; then
  echo "$0: $zem is missing; run make build first" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zem_long_run.XXXXXX")
xvfb_pid=""
zem_pid=""
cleanup() {
  [ -n "$zem_pid" ] && kill "$zem_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the script: every section in turn, from the main menu back to it ---------------------------

script_frames=0
emit() { printf '%s\n' "$1" >>"$script"; }
wait_frames() {
  emit "wait $1"
  script_frames=$((script_frames + $1))
}
key() {
  emit "key $1"
  wait_frames "${2:-4}"
}
type_text() {
  emit "type $1"
  script_frames=$((script_frames + ${#1}))
}

# The waits leave room for every flash and fade, so that each key lands where it is meant to.
one_cycle() {
  for _ in 1 2 3 4 5; do key up 3; done
  # 1: the history, paged down and back up.
  key enter 160
  for _ in $(seq 30); do key down 4; done
  for _ in $(seq 10); do key up 4; done
  key esc 100
  # 2: every member's card.
  key down 3
  key enter 140
  for _ in 1 2 3 4 5; do
    key enter 180
    key esc 140
    key down 6
  done
  key esc 100
  # 3: every board's card.
  key down 3
  key enter 140
  for _ in 1 2 3; do
    key enter 180
    key space 140
    key down 6
  done
  key esc 100
  # 4: an application for every role, saved with F10.
  key down 3
  key enter 100
  for role in 1 2 3 4 5 6; do
    key enter 120
    type_text "Longrun$role"
    for _ in $(seq 8); do key enter 3; done
    key enter 60
    type_text "7"
    key f10 320
    key esc 100
    key down 6
  done
  key esc 100
  # 5: the greetings.
  key down 3
  key enter 160
  for _ in $(seq 30); do key down 4; done
  key esc 100
}

# Cycles (one at least) until the script has run the given number of frames, then Esc on the menu.
write_script() {
  script=$1
  local target_frames=$2
  : >"$script"
  script_frames=0
  wait_frames 140
  cycles=0
  while [ "$cycles" -eq 0 ] || [ "$script_frames" -lt "$target_frames" ]; do
    one_cycle
    cycles=$((cycles + 1))
  done
  key esc 300
}

stats_frames() { sed -n 's/^zem: \([0-9]*\) frames.*/\1/p' "$1"; }
stats_field() { sed -n "s/.* \([0-9]*\) $2.*/\1/p" "$1"; }

# ---- one hour of virtual time, headless -----------------------------------------------------------

headless_run() {
  local name=$1 target=$2
  write_script "$work/$name.txt" "$target"
  local expected=$script_frames
  mkdir -p "$work/$name"
  local status=0
  (cd "$work/$name" && exec /usr/bin/time -f "%e %M" -o "$work/$name.time" "$zem" --frontend=headless \
    --clock=1997-07-15T21:00:00 --script="$work/$name.txt" --wav=/dev/null --stats \
    >"$work/$name.out" 2>"$work/$name.err") &
  local timer=$!
  # RSS of the program every 10 s of wall time, to see it stay flat rather than only its peak.
  local series="" seconds=0
  while kill -0 "$timer" 2>/dev/null; do
    sleep 1
    seconds=$((seconds + 1))
    [ $((seconds % 10)) -eq 0 ] || continue
    local pid
    pid=$(pgrep -P "$timer" -x zem || true)
    [ -n "$pid" ] && series="$series $(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null)"
  done
  wait "$timer" || status=$?
  local frames wall rss
  frames=$(stats_frames "$work/$name.err")
  read -r wall rss < <(tail -n 1 "$work/$name.time")
  printf '%-9s %3d cycles, %7s frames (script %d, %.2f h virtual), exit %d, wall %s s, peak RSS %s KB\n' \
    "$name" "$cycles" "$frames" "$expected" "$(echo "$frames / $frames_per_second / 3600" | bc -l)" \
    "$status" "$wall" "$rss"
  [ -z "$series" ] || echo "$name      RSS every 10 s (KB):$series"
  [ "$status" -eq 0 ] || { cat "$work/$name.err" >&2; return 1; }
}

# ---- real time in the window ------------------------------------------------------------------------

start_xvfb() {
  command -v Xvfb >/dev/null || { echo "$0: Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
  exec 9<> <(:)
  Xvfb -displayfd 9 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  local number=""
  read -r -t 10 number <&9 || true
  [ -n "$number" ] || { echo "$0: Xvfb did not say which display it took" >&2; exit 1; }
  display=":$number"
}

window_run() {
  start_xvfb
  write_script "$work/window.txt" "$(echo "$window_seconds * $frames_per_second / 1" | bc)"
  mkdir -p "$work/window"
  local start
  start=$(date +%s)
  (cd "$work/window" && exec env DISPLAY="$display" SDL_AUDIODRIVER="$audio_driver" "$zem" \
    --frontend=window --clock=1997-07-15T21:00:00 --script="$work/window.txt" --stats \
    >"$work/window.out" 2>"$work/window.err") &
  zem_pid=$!
  echo "window: $cycles cycles, $script_frames frames of script, audio driver $audio_driver, RSS every 30 s (KB):"
  local next=30
  while kill -0 "$zem_pid" 2>/dev/null; do
    sleep 1
    local now=$(($(date +%s) - start))
    if [ "$now" -ge "$next" ]; then
      local rss
      rss=$(awk '/^VmRSS/ {print $2}' "/proc/$zem_pid/status" 2>/dev/null || echo "-")
      printf '  %4d s  %s\n' "$now" "$rss"
      next=$((next + 30))
    fi
  done
  local status=0
  wait "$zem_pid" || status=$?
  zem_pid=""
  local wall=$(($(date +%s) - start))
  local frames late buffers underruns song
  frames=$(stats_frames "$work/window.err")
  late=$(stats_field "$work/window.err" late)
  buffers=$(stats_field "$work/window.err" "audio buffers")
  underruns=$(stats_field "$work/window.err" underruns)
  printf 'window: exit %d after %d s, %s frames (%.1f s of machine time), %s late\n' \
    "$status" "$wall" "$frames" "$(echo "$frames / $frames_per_second" | bc -l)" "$late"
  # The device's buffers show how fast it really took samples (a clockless driver runs off); the
  # song's clock, its timer ticks spaced by the rate measured, is what must keep in step with the
  # picture.
  song=$(sed -n 's/.*song clock \([0-9.]*\) s.*/\1/p' "$work/window.err")
  printf 'window: %s audio buffers of 1024 samples (%.1f s), %s underruns\n' \
    "$buffers" "$(echo "$buffers * 1024 / $audio_rate_hz" | bc -l)" "$underruns"
  printf 'window: song clock %s s against %.1f s of machine time\n' \
    "${song:--}" "$(echo "$frames / $frames_per_second" | bc -l)"
  [ "$status" -eq 0 ] || { cat "$work/window.err" >&2; return 1; }
}

case "$mode" in
  headless | both)
    headless_run cycle 1
    headless_run hour "$(echo "3600 * $frames_per_second / 1" | bc)"
    ;;&
  window | both)
    window_run
    ;;
  headless) ;;
  *)
    echo "usage: $0 [headless|window|both] [WINDOW_SECONDS]" >&2
    exit 2
    ;;
esac
