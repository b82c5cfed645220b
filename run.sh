#!/usr/bin/env bash
# Builds Kestrola into build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROLA_TESTS=OFF >/dev/null
cmake --build build
exec build/bin/kestrola
