#!/usr/bin/env bash
# Builds every target with AddressSanitizer and UndefinedBehaviorSanitizer into build-test/
# and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROLA_SANITIZE=ON >/dev/null
cmake --build build-test
ctest --test-dir build-test --output-on-failure -j2 "$@"
if [ -x scripts/test-tsan.sh ]; then
  scripts/test-tsan.sh
fi
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi
