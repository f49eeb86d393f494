#!/usr/bin/env bash
# Compile check of the catalog's Go outputs: writes them with the generator
# ($1) into a temporary module beside the stub ($2), then runs gofmt -l on
# each output and go vet and go build on the module, offline. The outputs of
# further catalogs ($3...) are checked with gofmt only. Exit 77 (a skipped
# test) when no Go toolchain is installed.
set -euo pipefail
gen=$1
stub=$2
shift 2
if ! command -v go >/dev/null 2>&1; then
  echo "SKIPPED: no go toolchain (install golang-go); the Go outputs were not compiled"
  exit 77
fi
gofmt=$(command -v gofmt || echo "$(go env GOROOT)/bin/gofmt")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$stub" "$tmp/mod"
"$gen" "$tmp/mod"

export GOFLAGS=-mod=mod GOPROXY=off GOSUMDB=off GONOSUMDB='*' GOTOOLCHAIN=local GO111MODULE=on
export GOCACHE=$tmp/cache GOPATH=$tmp/gopath GOMODCACHE=$tmp/gopath/pkg/mod GOENV=off GOTELEMETRY=off
cd "$tmp/mod"

status=0
for f in engine/interfaces.go engine/natives.go engine/fakes.go bridge.go; do
  if [ -n "$("$gofmt" -l "$f")" ]; then
    echo "gofmt would change $f:"
    "$gofmt" -d "$f" | head -40
    status=1
  fi
done
for catalog in "$@"; do
  out=$tmp/extra/$(basename "$catalog" .xml)
  mkdir -p "$out/engine"
  "$gen" "$out" "$catalog"
  for f in "$out"/engine/*.go "$out"/bridge.go; do
    if [ -n "$("$gofmt" -l "$f")" ]; then
      echo "gofmt would change ${f#$tmp/extra/} of $(basename "$catalog"):"
      "$gofmt" -d "$f" | head -40
      status=1
    fi
  done
done
go vet ./... || status=1
go build ./... || status=1
[ $status -eq 0 ] && echo "gen-compile: gofmt, go vet and go build are clean"
exit $status
