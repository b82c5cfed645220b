#!/usr/bin/env bash
# Builds with ThreadSanitizer into build-tsan/ what the link, run and whole-program tests need
# and runs those tests there: the link tests (the reader thread against a pseudo-terminal), the
# run tests, every test labelled e2e or reliability (the real program with its link thread
# against the simulator, also through faults, a soak and power losses), and the data-receiver
# library's tests (labels output and plant: its Modbus server, broker and file-drop threads
# against a real broker, real clients and hostile ones). Exits non-zero on any
# failure or race report, also one from a child process.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KESTROLA_TSAN_DIR:-build-tsan}

# The whole program pulls in every subsystem up to the app; "sim" adds the simulator, "e2e" and
# "reliability" the tests that drive it. Only the test folders named here are built (each
# folder's every program, so that new ones come along); the other subsystems' tests are
# configured but not built. The reliability tests add about three minutes here.
parts="settings;link;analysis;calibration;gas;storage;chart;records;archive;run;app;sim;e2e;reliability;output"
targets=(tests/link/all tests/run/all tests/e2e/all tests/reliability/all tests/output/all)
labels="link|run|e2e|reliability|output|plant"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROLA_TSAN=ON \
  -DKESTROLA_PARTS="$parts" >/dev/null
cmake --build "$dir" -j2 --target "${targets[@]}"

# Every instrumented process (test programs, the simulator, test children) writes its reports
# to a file of its own here, so that a report from a process whose exit code nobody checks
# still fails the run. halt_on_error stops a process at its first report; exitcode is the
# sanitizer's own, spelled out.
# Qt is not built with the sanitizer and guards its own shared data (the posted-event queue,
# the GUI thread pool's work) with futexes the sanitizer cannot see, so the memory copies,
# allocations and frees that Qt's code makes through the sanitizer's wrappers would be taken
# for races: ignore_noninstrumented_modules leaves out the accesses those wrappers make when
# called from an uninstrumented library (its mutex and thread calls still count). Every access
# our own code makes is checked.
reports="$(cd "$dir" && pwd)/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 \
ignore_noninstrumented_modules=1 suppressions=$PWD/cmake/tsan.supp log_path=$reports/report"

status=0
ctest --test-dir "$dir" -L "^($labels)\$" --output-on-failure -j2 || status=$?
if compgen -G "$reports/report*" >/dev/null; then
  echo "ThreadSanitizer reports:" >&2
  cat "$reports"/report* >&2
  status=1
fi
exit $status
