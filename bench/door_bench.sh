#!/usr/bin/env bash
# What the door's callers cost the machine that serves them, measured on the real program:
#
#   bench/door_bench.sh [CALLERS] [SECONDS]     (make build first; default 20 callers, 20 s)
#
# The service's command line (zem --door-stdio --apl-dir=DIR, as zem-door@.service runs it) is
# served on the loopback address by systemd-socket-activate --accept --inetd: a program for each
# connection, as the socket unit has it. CALLERS callers connect at once, each a terminal of
# libvterm (build/terminal_link, which answers as a terminal does) on socat, first idling on the
# pulsing menu, then each touring the members (the golden tour, fades and art all the way). Over
# SECONDS, after 5 s of start-up, each program's CPU (a share of one core) and memory: its own
# (RssAnon), its share of all it maps with the libraries split between the programs (Pss), and
# its peak resident set (VmHWM, the libraries counted whole in each).
set -euo pipefail

callers=${1:-20}
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
zem=$build/zem
for program in "$zem" "$build/terminal_link"; do
  [ -x "$program" ] || { echo "$0: $program is missing; run make build first" >&2; exit 1; }
done
for tool in systemd-socket-activate socat python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (make bench-door installs it)" >&2; exit 1; }
done
load=$(cut -d' ' -f1-3 /proc/loadavg)
work=$(mktemp -d /tmp/zem-door-bench.XXXXXX)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/applications"
# The tour's screenshots land beside the programs.
cd "$work"

ticks() {  # ticks PID: user + system time so far, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}
kb() {  # kb FILE FIELD: a field of /proc's, in kB
  awk -v field="$2:" '$1 == field { print $2; exit }' "$1"
}

# run LABEL [ARGS...]: CALLERS callers on programs started with ARGS besides the service's own.
run() {
  local label=$1
  shift
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  systemd-socket-activate --listen="127.0.0.1:$port" --accept --inetd -- \
    "$zem" --door-stdio --apl-dir="$work/applications" "$@" 2>"$work/server.log" &
  server=$!
  sleep 0.5
  local clients=() i
  for i in $(seq 1 "$callers"); do
    "$build/terminal_link" --warmup=$((seconds + 10)) --seconds=1 -- \
      socat - "TCP:127.0.0.1:$port" >/dev/null 2>&1 &
    clients+=($!)
  done
  sleep 5
  local pids
  pids=$(pgrep -P "$server" | tr '\n' ' ')
  local count
  count=$(wc -w <<<"$pids")
  declare -A before
  local pid
  for pid in $pids; do before[$pid]=$(ticks "$pid"); done
  sleep "$seconds"
  local hz
  hz=$(getconf CLK_TCK)
  for pid in $pids; do
    printf '%s %s %s %s %s\n' "$(ticks "$pid")" "${before[$pid]}" \
      "$(kb "/proc/$pid/smaps_rollup" Pss)" "$(kb "/proc/$pid/status" RssAnon)" \
      "$(kb "/proc/$pid/status" VmHWM)"
  done | awk -v hz="$hz" -v s="$seconds" -v label="$label" -v n="$count" '
    { cpu = ($1 - $2) * 100 / hz / s; sum += cpu; if (cpu > top) top = cpu
      pss += $3; anon += $4; if ($5 > hwm) hwm = $5 }
    END { printf "%-26s %3d programs: CPU %.2f%% of a core each (at most %.2f%%, %.1f%% in all); " \
                 "Pss %.1f MB, own %.1f MB each; peak resident %.1f MB\n",
                 label, n, sum / n, top, sum, pss / n / 1024, anon / n / 1024, hwm / 1024 }'
  kill "${clients[@]}" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  wait "${clients[@]}" "$server" 2>/dev/null || true
  server=""
}

echo "== $callers callers at once on the door, $seconds s after 5 s of start-up"
run "idling on the menu:"
run "touring the members:" --script="$root/tests/golden/members.txt"
echo "(this machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
  "$(awk '/^MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo); load average before: $load)"
