#!/usr/bin/env bash
# Builds the settings and link libraries with ThreadSanitizer into build-tsan/ and runs the
# link tests there. Exits non-zero on any failure or race report.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KESTROLA_TSAN_DIR:-build-tsan}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROLA_TSAN=ON \
  -DKESTROLA_PARTS="settings;link" >/dev/null
cmake --build "$dir" --target tests_link
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/link/tsan.supp"
ctest --test-dir "$dir" -L link --output-on-failure -j2
