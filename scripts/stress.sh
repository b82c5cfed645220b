#!/usr/bin/env bash
# Runs a chosen test (a CTest name pattern) or label N times, one run after another, while two
# busy processes keep both cores loaded, so that a test that fails or hangs only now and then
# shows itself. Every failing run's output is kept; the last line counts the runs.
#
#   scripts/stress.sh [-n RUNS] [-d BUILD_DIR] [-j BUSY] (-R PATTERN | -L LABEL)
#
# BUILD_DIR defaults to build-test (made by ./test.sh); BUSY is the number of busy processes
# (default 2). Exits non-zero when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=100 dir=build-test busy=2 select=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -d) dir=$2; shift 2 ;;
    -j) busy=$2; shift 2 ;;
    -R|-L) select=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "stress.sh: unknown option: $1" >&2; exit 2 ;;
  esac
done
if [ ${#select[@]} -eq 0 ]; then
  echo "stress.sh: name the tests with -R PATTERN or -L LABEL" >&2
  exit 2
fi
[ -d "$dir" ] || { echo "stress.sh: no build directory $dir (run ./test.sh first)" >&2; exit 2; }

pids=()
stop_load() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_load EXIT
for ((i = 0; i < busy; i++)); do
  (while :; do :; done) &
  pids+=($!)
done

logs="$dir/stress-logs"
rm -rf "$logs"
mkdir -p "$logs"
passed=0 failed=0
for ((i = 1; i <= runs; i++)); do
  start=$(date +%s)
  if ctest --test-dir "$dir" "${select[@]}" --no-tests=error --output-on-failure >"$logs/run-$i.log" 2>&1; then
    passed=$((passed + 1))
    rm -f "$logs/run-$i.log"
    echo "run $i: passed in $(( $(date +%s) - start )) s"
  else
    failed=$((failed + 1))
    echo "run $i: FAILED in $(( $(date +%s) - start )) s, output kept in $logs/run-$i.log"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
