#!/usr/bin/env bash
# Builds the Debian package from this tree into build-package/ (a build of its own, without
# tests or sanitizers) and prints the package's path: build-package/kestrola_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROLA_TESTS=OFF \
  -DKESTROLA_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
# Only the package's path goes to standard output.
cmake --build build-package >&2
rm -f build-package/kestrola_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=(build-package/kestrola_*.deb)
[ -f "${deb[0]}" ] || { echo "cpack made no package" >&2; exit 1; }
echo "${deb[0]}"
