#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent:
# one dpkg-query when everything is present, apt-get only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev linux-libc-dev libgcc-12-dev
  libcctz-dev tzdata libre2-dev libfmt-dev libabsl-dev
  libpugixml-dev nlohmann-json3-dev zlib1g-dev libssl-dev
  libsqlite3-dev libmariadb-dev mariadb-server libgmp-dev
  libboost1.81-dev libcurl4-openssl-dev ca-certificates wrk
  libmd4c-dev libpng-dev chromium
  golang-go
)
# `setup.sh fuzz`: the fuzz build needs clang 16 (clang 14 cannot compile
# libstdc++ 12's <expected>) and its libFuzzer runtime.
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi

missing=()
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
for p in "${packages[@]}"; do
  grep -qx "$p installed" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
