#!/usr/bin/env bash
# The recordings' pace: a tour of the history, the cards and the greetings as long as the song (183 s of virtual time, every
# frame at 70.087 a second), run headless with no recording, then kept as each kind of file; the
# wall time of each run as a multiple of real time, its peak memory, and the same for a tour a
# third as long, to see that memory stays flat with the length of the run.
#
#   bench/recording_bench.sh [BUILD_DIR]
# Build first (make build). Uses /usr/bin/time and ffprobe. KEEP=1 leaves the files it made, and says
# where.
set -euo pipefail

build=${1:-build}
zem=$(cd "$build" && pwd)/zem
song_frames=12830 # 183.06 s at 28.322 MHz / (900 x 449)
frames_per_second=70.0868

[ -x "$zem" ] || { echo "$0: $zem is missing; run make build first" >&2; exit 1; }
for tool in /usr/bin/time ffprobe; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zem_recording_bench.XXXXXX")
trap '[ -n "${KEEP:-}" ] && echo "the files are in $work" || rm -rf "$work"' EXIT

# ---- the tour: the sections in turn, as a visitor would look round, until the song is over ----
script_frames=0
emit() { printf '%s\n' "$1" >>"$script"; }
wait_frames() { emit "wait $1"; script_frames=$((script_frames + $1)); }
key() { emit "key $1"; wait_frames "${2:-4}"; }
one_cycle() {
  # The history, read a page at a time.
  key enter 160
  for _ in $(seq 3); do key pgdn 140; done
  key esc 100
  # The members, each card looked at.
  key down 6
  key enter 140
  for _ in 1 2; do key enter 250; key esc 140; key down 30; done
  key esc 100
  # The boards.
  key down 6
  key enter 140
  key enter 250; key esc 140
  key esc 100
  # The greetings, and back to the top of the menu, the bar pulsing on the way.
  key down 6
  key down 6
  key enter 160
  for _ in $(seq 2); do key pgdn 140; done
  key esc 100
  for _ in 1 2 3 4; do key up 40; done
}
write_tour() {  # FILE FRAMES
  script=$1
  : >"$script"
  script_frames=0
  wait_frames 140
  while [ "$script_frames" -lt $(($2 - 2600)) ]; do one_cycle; done
  # The rest of the song on the pulsing menu, then the exit.
  local rest=$(($2 - 300 - script_frames))
  [ "$rest" -le 0 ] || wait_frames "$rest"
  key esc 300
}

write_tour "$work/tour.txt" "$song_frames"
write_tour "$work/short.txt" $((song_frames / 3))

run() {  # NAME SCRIPT OPTIONS...: wall seconds and peak KB, into NAME.time
  local name=$1 tour=$2
  shift 2
  (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/$name.time" "$zem" --frontend=headless \
    --clock=1997-07-15T21:00:00 --script="$tour" --stats "$@" >/dev/null 2>"$work/$name.err") || {
    echo "$0: the $name run failed:" >&2
    cat "$work/$name.err" >&2
    exit 1
  }
}

seconds_of() { awk -v f="$1" -v r="$frames_per_second" 'BEGIN { printf "%.1f", f / r }'; }
frames_run() { sed -n 's/^zem: \([0-9]*\) frames.*/\1/p' "$work/$1.err"; }

# The program leaves the menu a little before the script's last wait is over: the run's own count.
run none "$work/tour.txt"
run none_short "$work/short.txt"
tour_frames=$(frames_run none)
tour_seconds=$(seconds_of "$tour_frames")
echo "== the tour: $tour_frames frames, $tour_seconds s of virtual time (the short one $(seconds_of "$(frames_run none_short)") s)"
printf '%-34s %9s %12s %10s %14s\n' "what" "wall s" "x real time" "peak MB" "short: peak MB"
report() {  # NAME LABEL
  read -r wall peak <"$work/$1.time"
  read -r short_wall short_peak <"$work/$1_short.time"
  awk -v w="$wall" -v p="$peak" -v sp="$short_peak" -v s="$tour_seconds" -v l="$2" \
    'BEGIN { printf "%-34s %9.2f %12.1f %10.1f %14.1f\n", l, w, s / (w > 0 ? w : 0.01), p / 1024, sp / 1024 }'
  : "$short_wall"
}
measure() {  # NAME LABEL OPTION-WITH-FILE...
  local name=$1 label=$2
  shift 2
  run "$name" "$work/tour.txt" "${@//FILE/$work/$name}"
  run "${name}_short" "$work/short.txt" "${@//FILE/$work/${name}_short}"
  report "$name" "$label"
}

report none "no recording"
measure mp4 "--video=.mp4 at 2x (H.264, AAC)" --video=FILE.mp4
measure webm "--video=.webm at 2x (VP9, Opus)" --video=FILE.webm
measure mkv "--video=.mkv at 2x (FFV1, FLAC)" --video=FILE.mkv
measure gif "--gif" --gif=FILE.gif
measure apng "--apng" --apng=FILE.png
measure cast "--cast" --cast=FILE.cast

echo
echo "== what the files hold"
for file in mp4.mp4 webm.webm mkv.mkv; do
  packets=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$work/$file")
  printf '%-10s %12s bytes, %6s video frames of the run'"'"'s %s\n' "$file" \
    "$(stat -c %s "$work/$file")" "$packets" "$tour_frames"
done
for file in gif.gif apng.png cast.cast; do
  printf '%-10s %12s bytes\n' "$file" "$(stat -c %s "$work/$file")"
done
