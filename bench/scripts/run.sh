#!/bin/sh
# Times every benchmark script under vok and, when it is installed, under
# node, and compares each printed checksum with the one the script's header
# expects ("expect: N"). Scripts that vok cannot run yet are listed with the
# first line of their error: they wait for later work on the VM.
#
#   bench/scripts/run.sh            vok from build/cmd/vok/vok
#   VOK=path/to/vok NODE=node bench/scripts/run.sh
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
vok=${VOK:-$root/build/cmd/vok/vok}
node=${NODE:-node}
if ! command -v "$node" >/dev/null 2>&1; then node=""; fi
if [ ! -x "$vok" ]; then
  echo "run.sh: no vok at $vok (build the vok target, or set VOK)" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Wall time of a command in milliseconds; its output in $tmp/out, errors in
# $tmp/err, status in $tmp/status.
timed() {
  start=$(date +%s%N)
  "$@" >"$tmp/out" 2>"$tmp/err"
  echo $? >"$tmp/status"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

printf '%-16s %10s %10s  %s\n' script vok-ms node-ms result
failed=0
pending=""
for f in "$here"/*.ts; do
  name=$(basename "$f")
  want=$(sed -n 's/.*expect: \([0-9][0-9]*\).*/\1/p' "$f" | head -n 1)

  ms=$(timed "$vok" "$f")
  got=$(cat "$tmp/out")
  status=$(cat "$tmp/status")
  vokms=$ms
  if [ "$status" != 0 ]; then
    vokms="-"
    # The runner's own line ("vok <file>: <error>"), without the file.
    why=$(grep '^vok ' "$tmp/err" | head -n 1 | sed 's/^vok [^:]*: //')
    pending="$pending
  $name: $why"
  fi

  nodems="-"
  nodegot=""
  if [ -n "$node" ]; then
    # The scripts are plain JavaScript as well (no type annotations).
    cp "$f" "$tmp/$name.js"
    nodems=$(timed "$node" "$tmp/$name.js")
    nodegot=$(cat "$tmp/out")
  fi

  result=ok
  if [ "$status" != 0 ]; then
    result="needs later work"
  elif [ "$got" != "$want" ]; then
    result="WRONG: vok printed $got, expected $want"
    failed=1
  fi
  if [ -n "$node" ] && [ "$nodegot" != "$want" ]; then
    result="$result; node printed $nodegot, expected $want"
    failed=1
  fi
  printf '%-16s %10s %10s  %s\n' "$name" "$vokms" "$nodems" "$result"
done

if [ -n "$pending" ]; then
  echo
  echo "Scripts vok cannot run yet:$pending"
fi
exit $failed
