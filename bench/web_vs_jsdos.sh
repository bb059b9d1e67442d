#!/usr/bin/env bash
# The page beside js-dos (DOSBox in the browser) doing the same work, as figured by a measuring tool
# that runs both in one headless Chromium build: CPU and memory idling on the pulsing menu, the
# first frame that shows the menu's bar, and the bytes downloaded.
#
#   bench/web_vs_jsdos.sh MEASURE [RUNS] [SECONDS]
#
# MEASURE is the tool's path; it is called as `MEASURE SECONDS --runs RUNS --dir build-web -- PAGE`
# for each of: the page with the song playing (index.html?sound=at_once), the page before a key
# or click (the song made, not played), and the page in one file (zem.html, served as the tool
# serves pages). It prints a line of figures per page and the ratios. Build first (make web).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  echo "usage: $0 MEASURE [RUNS] [SECONDS]" >&2
  exit 2
fi
measure=$1
runs=${2:-3}
seconds=${3:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
page=$root/build-web

if [ ! -f "$page/zem.html" ]; then
  echo "$0: $page/zem.html is missing; run make web first" >&2
  exit 1
fi

for url in "index.html?sound=at_once" "index.html" "zem.html?sound=at_once"; do
  echo "== $url"
  "$measure" "$seconds" --runs "$runs" --dir "$page" -- "$url"
done
