#!/usr/bin/env bash
# The performance report: builds the benchmarks in Release into build-bench/, runs every
# benchmark program (medians over repetitions), and prints one Markdown table of each figure
# beside its target and its reference (bench/targets.tsv).
#
# usage: bench/report.sh [--cpu-window S] [bench_name...]
#   --cpu-window S  length of the real-time CPU measurement in seconds, from the first cycle's
#                   start (default 120, which takes in the end of a 100 s demo cycle; keep it
#                   at 60 or more)
#   bench_name      run only these programs (e.g. bench_chart bench_program)
# The programs' own printout goes to stderr, the table to stdout; the JSON results stay in
# build-bench/report/. The machine may be shared: read the figures as medians.
set -euo pipefail
cd "$(dirname "$0")/.."

cpu_window=120
benches=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu-window) cpu_window="$2"; shift 2 ;;
    --cpu-window=*) cpu_window="${1#*=}"; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) benches+=("$1"); shift ;;
  esac
done
[ ${#benches[@]} -gt 0 ] || benches=(bench_link bench_analysis bench_chart bench_storage
                                     bench_output bench_run bench_archive bench_program)

scripts/setup-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROLA_BENCH=ON \
  -DKESTROLA_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target "${benches[@]}" >&2

out=build-bench/report
rm -rf "$out"
mkdir -p "$out"
results=()
run() { # run NAME JSON [options...]
  local name=$1 json=$2
  shift 2
  echo "== $name $*" >&2
  # A program that fails still leaves what it measured; the table says what is missing.
  QT_QPA_PLATFORM=offscreen "build-bench/bin/$name" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$json" \
    --benchmark_out_format=json "$@" >&2 || echo "$name failed (exit $?)" >&2
  results+=("$json")
}
for b in "${benches[@]}"; do
  if [ "$b" = bench_program ]; then
    # One process per figure, so that each resident-memory figure is the program's alone.
    run "$b" "$out/$b-startup.json" --benchmark_filter=BM_StartUpToMainWindow
    run "$b" "$out/$b-cycles.json" --benchmark_filter=BM_HundredCycles
    run "$b" "$out/$b-cpu.json" --benchmark_filter=BM_RealTimeCpu --cpu_window_s="$cpu_window"
  else
    run "$b" "$out/$b.json"
  fi
done

echo
echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores ($(uname -m)), medians."
echo
python3 bench/report.py bench/targets.tsv "${results[@]}"
