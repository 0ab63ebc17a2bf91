#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in Release, once under
# AddressSanitizer + UndefinedBehaviorSanitizer (any report fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zest_install_deps
jobs="$(zest_jobs)"

# The score service's PostgreSQL store is tested against a throwaway cluster of its own.
source scripts/pg_test_cluster.sh
trap zest_pg_stop EXIT
zest_pg_start

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZEST_SANITIZE=ON -DZEST_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"
