#!/bin/sh
# The frame's and the song's work in the web build (zem_web_bench.js under node, with the page's
# ASYNCIFY and exception settings) against the native build, taken in turns, ROUNDS times each
# (default 5), SECONDS a figure (default 2); prints the median of each and web/native.
#
#   bench/web_vs_native.sh [ROUNDS] [SECONDS]      after make build and make web
set -eu
cd "$(dirname "$0")/.."
rounds=${1:-5}
seconds=${2:-2}
native=build/zem_web_bench
web=build-wasm/zem_web_bench.js
[ -x "$native" ] || { echo "web_vs_native: $native is missing (make build)" >&2; exit 1; }
[ -f "$web" ] || { echo "web_vs_native: $web is missing (make web)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
i=0
while [ "$i" -lt "$rounds" ]; do
  "$native" "$seconds" >>"$out/native"
  # Node 18 and later have a fetch of their own, which Emscripten 3.1.6's loader tries on a path.
  node --no-experimental-fetch "$web" "$seconds" >>"$out/web"
  i=$((i + 1))
done
if [ "$(grep fnv1a64 "$out/native" | sort -u)" != "$(grep fnv1a64 "$out/web" | sort -u)" ]; then
  echo "web_vs_native: the two builds made different pictures or sound" >&2
  exit 1
fi
# The median microseconds of each figure, by its name (the text before the figures).
medians() {
  grep ' us ' "$1" | sed -E 's/ +([0-9.]+) us .*/|\1/' | sort -t'|' -k1,1 -k2,2n |
    awk -F'|' '{ v[$1] = v[$1] " " $2; n[$1]++ }
      END { for (k in v) { split(substr(v[k], 2), a, " "); print k "|" a[int((n[k] + 1) / 2)] } }' |
    sort
}
medians "$out/native" >"$out/native.med"
medians "$out/web" >"$out/web.med"
printf '%-34s %12s %12s %8s\n' "median of $rounds" "native us" "web us" "web/nat"
join -t'|' "$out/native.med" "$out/web.med" |
  awk -F'|' '{ printf "%-34s %12.2f %12.2f %8.2f\n", $1, $2, $3, $3 / $2 }'
