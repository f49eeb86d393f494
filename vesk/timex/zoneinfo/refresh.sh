#!/bin/sh
# Refreshes the pinned zone database from the host's tzdata: every compiled
# zone file (no right/ or posix/ copies) and the list of link names.
# Run by hand after a tzdata update, then rebuild and commit the result.
set -eu
src=${1:-/usr/share/zoneinfo}
dst=$(cd "$(dirname "$0")" && pwd)
find "$dst" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
find "$dst" -maxdepth 1 -type f ! -name refresh.sh -delete
cd "$src"
find . -path ./right -prune -o -path ./posix -prune -o -type f -print | sed 's|^\./||' |
  grep -v -e '\.tab$' -e '\.zi$' -e '^leap' -e '^localtime$' -e '^posixrules$' -e '^SECURITY' | sort |
  while read -r z; do
    mkdir -p "$dst/$(dirname "$z")"
    cp "$z" "$dst/$z"
  done
find . -path ./right -prune -o -path ./posix -prune -o -type l -print | sed 's|^\./||' | sort |
  while read -r l; do
    case "$l" in localtime|posixrules) continue ;; esac
    t=$(readlink -f "$l")
    echo "$l ${t#"$src"/}"
  done > "$dst/links.txt"
sed -n 's/^# version //p' tzdata.zi > "$dst/VERSION"
