#!/usr/bin/env bash
# A long run of the exact-decimal statement oracle: random seeds, many
# statements each, on SQLite. Every disagreement prints its seed; rerun one
# with VOK_DECIMAL_ORACLE_SEED=<seed>.
#   bench/pkg_dbx_decimal_oracle.sh [BUILD_DIR] [RUNS] [STATEMENTS_PER_RUN]
set -u
build=${1:-build}
runs=${2:-20}
per=${3:-20000}
bin="$build/pkg/dbx/pkg_dbx_test"
[ -x "$bin" ] || { echo "no $bin: build pkg_dbx_test first" >&2; exit 2; }
fail=0
for _ in $(seq 1 "$runs"); do
  seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
  if ! VOK_DECIMAL_ORACLE_SEED=$seed VOK_DECIMAL_ORACLE_STATEMENTS=$per \
      "$bin" --gtest_filter='StatementOracle.FixedSeedsAgree' >"/tmp/decimal-oracle-$seed.log" 2>&1; then
    echo "seed $seed disagrees: /tmp/decimal-oracle-$seed.log"
    fail=1
  else
    grep -h agreed "/tmp/decimal-oracle-$seed.log" | sed "s/^/seed $seed: /"
    rm -f "/tmp/decimal-oracle-$seed.log"
  fi
done
exit $fail
