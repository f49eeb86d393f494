#!/bin/sh
# Runs every benchmark script under vok (tier on, VESK_TIER unset) and
# under node --jitless side by side, best of three runs each, and prints
# the times, vok's time over node's, and the geometric mean of the ratios.
# Checksums are compared with each script's "expect: N" header.
#
#   bench/compare_node.sh            vok from build/cmd/vok/vok
#   VOK=path/to/vok NODE=node RUNS=5 bench/compare_node.sh
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
vok=${VOK:-$root/build/cmd/vok/vok}
node=${NODE:-node}
runs=${RUNS:-3}
if [ ! -x "$vok" ]; then
  echo "compare_node.sh: no vok at $vok (build the vok target, or set VOK)" >&2
  exit 1
fi
if ! command -v "$node" >/dev/null 2>&1; then
  echo "compare_node.sh: no node ($node)" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The best wall time of $runs runs in ms; the last output in $tmp/out.
best() {
  b=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$@" >"$tmp/out" 2>"$tmp/err"
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    if [ -z "$b" ] || [ "$ms" -lt "$b" ]; then b=$ms; fi
    i=$((i + 1))
  done
  echo "$b"
}

printf '%-14s %9s %9s %7s  %s\n' script vok-ms node-ms ratio result
ratios=""
for f in "$here"/scripts/*.ts; do
  name=$(basename "$f")
  want=$(sed -n 's/.*expect: \([0-9][0-9]*\).*/\1/p' "$f" | head -n 1)
  vms=$(best "$vok" "$f")
  vgot=$(cat "$tmp/out")
  cp "$f" "$tmp/$name.js"
  nms=$(best "$node" --jitless "$tmp/$name.js")
  ngot=$(cat "$tmp/out")
  result=ok
  [ "$vgot" = "$want" ] || result="vok printed $vgot"
  [ "$ngot" = "$want" ] || result="$result; node printed $ngot"
  ratio=$(awk -v a="$vms" -v b="$nms" 'BEGIN { if (b < 1) b = 1; if (a < 1) a = 1; printf "%.2f", a / b }')
  ratios="$ratios $ratio"
  printf '%-14s %9s %9s %7s  %s\n' "$name" "$vms" "$nms" "$ratio" "$result"
done
echo "$ratios" | awk '{ s = 0; w = 0; for (i = 1; i <= NF; i++) { s += log($i); if ($i > w) w = $i }
  printf "geometric mean of vok/node: %.2f (worst %.2f)\n", exp(s / NF), w }'
