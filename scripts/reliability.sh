#!/usr/bin/env bash
# The long endurance runs, by hand: the soak (KESTROLA_SOAK_CYCLES stored cycles, default 300,
# with power-ups, silent spells, malformed samples and line noise from the simulator) and the
# power-loss run (KESTROLA_POWER_KILLS kills with SIGKILL, default 25), both with the sanitizers
# in the test build directory (KESTROLA_RELIABILITY_DIR, default build-test). Each prints its
# figures (stored cycles, resident memory, kills); exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KESTROLA_RELIABILITY_DIR:-build-test}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROLA_SANITIZE=ON >/dev/null
cmake --build "$dir" -j2 --target tests_endurance
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="intercept_tls_get_addr=0"  # see cmake/Kestrola.cmake
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp"
export KESTROLA_SOAK_CYCLES=${KESTROLA_SOAK_CYCLES:-300}
export KESTROLA_POWER_KILLS=${KESTROLA_POWER_KILLS:-25}
"$dir/bin/tests_endurance" --gtest_filter='Soak.*:PowerLoss.*' "$@"
