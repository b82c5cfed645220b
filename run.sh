#!/usr/bin/env bash
# Builds Kestrola into build/, starts the instrument simulator on a stable link path, writes a
# demo Lumeq.Ini matching the simulated gas the first time, and runs the program on it. The
# simulator is stopped when the program exits. KESTROLA_SIM_SPEED speeds the simulator up.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROLA_TESTS=OFF >/dev/null
cmake --build build

bin="$PWD/build/bin"
link="$bin/ttyKestrolaSim"
if [ ! -e "$bin/Lumeq.Ini" ]; then
  "$bin/kestrola-sim" --write-ini "$bin/Lumeq.Ini" --link "$link"
  mkdir -p "$bin/mail"
fi

rm -f "$bin/kestrola-sim.out"
"$bin/kestrola-sim" --link "$link" --speed "${KESTROLA_SIM_SPEED:-1}" \
  --log "$bin/kestrola-sim.log" >"$bin/kestrola-sim.out" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
# The simulator prints its device once it serves it (and the link points there).
for _ in $(seq 100); do
  [ -s "$bin/kestrola-sim.out" ] && break
  kill -0 "$sim" 2>/dev/null || { echo "kestrola-sim did not start" >&2; exit 1; }
  sleep 0.05
done

"$bin/kestrola"
