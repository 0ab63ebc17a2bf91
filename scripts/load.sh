#!/usr/bin/env bash
# The score service under load, for both stores: 200 simulated players running whole leaderboard
# refreshes against a generated board of a million entries, and the own-rank latency at the
# bottom of a 10 thousand and a 1 million entry board. Takes a few minutes; not part of test.sh.
# PostgreSQL runs in a throwaway cluster of its own (with fsync on, as in production), on the
# port in ZEST_PG_PORT (default 54616, beside the tests' cluster).
#   ZEST_LOAD_PLAYERS (200), ZEST_LOAD_ENTRIES (1000000), ZEST_LOAD_REFRESHES (5), ZEST_LOAD_THINK_MS (1000)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
jobs="$(zest_jobs)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEST_TESTS=ON -DZEST_BENCH=ON >/dev/null
cmake --build build -j"$jobs" --target zest_load

export ZEST_PG_PORT="${ZEST_PG_PORT:-54616}" ZEST_PG_FSYNC=on
source scripts/pg_test_cluster.sh
trap zest_pg_stop EXIT
zest_pg_start

players="${ZEST_LOAD_PLAYERS:-200}"
entries="${ZEST_LOAD_ENTRIES:-1000000}"
refreshes="${ZEST_LOAD_REFRESHES:-5}"
think="${ZEST_LOAD_THINK_MS:-1000}"
stores=(sqlite)
[ -n "${ZEST_SCORES_PG_TEST:-}" ] && stores+=("$ZEST_SCORES_PG_TEST")
for db in "${stores[@]}"; do
  ./build/zest_load --db "$db" --entries 10000 --rank-only
  ./build/zest_load --db "$db" --entries "$entries" --players "$players" --refreshes "$refreshes" \
    --think-ms "$think" --seconds 300
done
