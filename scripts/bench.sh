#!/usr/bin/env bash
# Builds the benchmarks in Release into build-bench/ and runs them (or those named, e.g.
# scripts/bench.sh bench_chart). Medians over repetitions; the machine may be shared, so read
# the figures as medians and ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROLA_BENCH=ON -DKESTROLA_TESTS=OFF >/dev/null
cmake --build build-bench
benches=("$@")
[ ${#benches[@]} -gt 0 ] || benches=(bench_link bench_analysis bench_chart bench_storage bench_output bench_run bench_archive)
for b in "${benches[@]}"; do
  echo "== $b"
  QT_QPA_PLATFORM=offscreen "build-bench/bin/$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
done
