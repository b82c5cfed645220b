#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ and runs each for a bounded time from a scratch copy of its committed seed
# corpus. No argument: a short run (15 s per target); scripts/fuzz.sh SECONDS: that long per
# target; further arguments name the targets to run (protocol dispatch settings signal numbers
# destinations outputconf modbus).
# Exits non-zero on any finding and says where the crashing input was kept.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${KESTROLA_FUZZ_DIR:-build-fuzz}
seconds=${1:-15}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(protocol dispatch settings signal numbers destinations outputconf modbus)

# Only the libraries the targets link are configured and built; every one of them carries the
# fuzzer's coverage hooks and both sanitizers, halting on the first undefined behaviour.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTROLA_FUZZ=ON -DKESTROLA_TESTS=OFF -DKESTROLA_BENCH=OFF \
  -DKESTROLA_PARTS="settings;link;analysis;calibration;gas;storage;chart;records;run" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$dir" -j2 --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp"
export QT_QPA_PLATFORM=offscreen
failed=0
for t in "${targets[@]}"; do
  work="$dir/fuzz-run/$t"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  # The committed seeds stay as they are: the run grows a copy.
  if [ -d "fuzz/corpus/$t" ]; then
    cp -r "fuzz/corpus/$t/." "$work/corpus/"
  fi
  log="$work/log.txt"
  echo "fuzz: $t for ${seconds}s"
  if (cd "$work" && "$root/$dir/bin/${t}_fuzz" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="findings/" corpus) >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | sed "s/^/  /" || true
  else
    failed=1
    echo "FINDING in $t; log: $log"
    grep -E "ERROR: |runtime error|check failed|escaped|SUMMARY" "$log" | head -5 | sed "s/^/  /" || true
    for f in "$work"/findings/*; do
      [ -e "$f" ] && echo "  crashing input: $f (rerun: $dir/bin/${t}_fuzz $f)"
    done
  fi
done
exit $failed
