#!/usr/bin/env bash
# What the window costs while the program idles on its pulsing menu, side by side with DOSBox
# doing the same work, as figured by a measuring tool that runs both in one X server:
#
#   bench/window_idle.sh MEASURE [SECONDS]
#
# MEASURE is the tool's path; it is called as `MEASURE SECONDS -- COMMAND...` and prints a line of
# CPU and memory per program. Build first (make build).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 MEASURE [SECONDS]" >&2
  exit 2
fi
measure=$1
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
zem=$root/build/zem

if [ ! -x "$zem" ]; then
  echo "$0: $zem is missing; run make build first" >&2
  exit 1
fi

# Without a script the window waits for keys that never come: the menu pulses until the tool
# ends the run.
exec "$measure" "$seconds" -- "$zem" --frontend=window --scale=2
