#!/usr/bin/env bash
# The song rendered to a file by our program and by Debian's adplay from the zem.hsc the build
# writes, one after the other on the same machine: the same Nuked OPL3 core at 49716 Hz, once
# through the order list.
#
#   bench/song_vs_adplay.sh [RUNS]
#
# Build first (make build).
set -euo pipefail

runs=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
zem=$root/build/zem
module=$root/build/zem.hsc
if [ ! -x "$zem" ] || [ ! -f "$module" ]; then
  echo "$0: build/zem or build/zem.hsc is missing; run make build first" >&2
  exit 1
fi
if ! command -v adplay >/dev/null; then
  echo "$0: adplay is missing (Debian package adplay)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zem_song_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# adplay's once-through length decides how long ours renders, so both make the same samples.
adplay -e nuked -O disk -d "$work/adplay.wav" -f 49716 --16bit --stereo -o -q "$module" >/dev/null 2>&1
samples=$(($(stat -c %s "$work/adplay.wav") / 4))  # 16-bit stereo: its Nuked core plays no other
seconds=$(echo "($samples + 49715) / 49716" | bc)

best() { sort -n | head -n 1; }
time_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# Taken in turns, so that a busy moment of the machine falls on both alike.
for _ in $(seq "$runs"); do
  time_of "$zem" --frontend=headless --song-wav="$work/zem.wav" --seconds="$seconds" >>"$work/ours"
  time_of adplay -e nuked -O disk -d "$work/adplay.wav" -f 49716 --16bit --stereo -o -q "$module" \
    >>"$work/theirs"
done
ours=$(best <"$work/ours")
theirs=$(best <"$work/theirs")

printf 'song: %d s of audio; best of %d runs: zem %.2f s, adplay %.2f s (ours / theirs = %.2f)\n' \
  "$seconds" "$runs" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
