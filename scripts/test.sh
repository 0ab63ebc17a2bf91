#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in Release, once under
# AddressSanitizer + UndefinedBehaviorSanitizer (any report fails the run), then each fuzz target
# for a bounded time (ZEST_FUZZ_SECONDS, 25 by default; 0 skips them) in a clang build of its own.
# Tests are switched on explicitly, whatever an earlier configure (scripts/play.sh) left in the
# cache, and a run that finds no tests fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zest_install_deps
jobs="$(zest_jobs)"

# The score service's PostgreSQL store is tested against a throwaway cluster of its own.
source scripts/pg_test_cluster.sh
trap zest_pg_stop EXIT
zest_pg_start

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEST_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZEST_SANITIZE=ON -DZEST_TESTS=ON -DZEST_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs"

fuzz_seconds="${ZEST_FUZZ_SECONDS:-25}"
# A fixed seed makes the bounded run the same from one clone to the next; ZEST_FUZZ_SEED=0 lets
# libFuzzer pick one (longer hunts).
fuzz_seed="${ZEST_FUZZ_SEED:-1}"
if [ "$fuzz_seconds" != 0 ]; then
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZEST_FUZZ=ON \
    -DZEST_TESTS=OFF -DZEST_BENCH=OFF >/dev/null
  targets=(prefs_loader consent_reader script_parser)
  cmake --build build-fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}"
  for t in "${targets[@]}"; do
    seeds="fuzz/corpus/${t%%_*}"
    work="build-fuzz/corpus/${t%%_*}"  # what the fuzzer finds goes here, not into the committed seeds
    mkdir -p "$work"
    echo "fuzzing $t for ${fuzz_seconds}s (seed $fuzz_seed)"
    ./build-fuzz/fuzz_"$t" -max_total_time="$fuzz_seconds" -seed="$fuzz_seed" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix=build-fuzz/"$t"- "$work" "$seeds" 2>build-fuzz/"$t".log ||
      { tail -40 build-fuzz/"$t".log; echo "fuzz target $t failed (log: build-fuzz/$t.log)"; exit 1; }
  done
fi
