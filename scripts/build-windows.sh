#!/usr/bin/env bash
# Cross-compiles the Windows programs with mingw-w64, release, with their tests:
#   build-windows/x86_64/tarvil.exe     (x86-64)
#   build-windows/i686/tarvil32.exe     (x86)
#   build-windows/x86_64/tarvil-scan.exe (x86-64: it reads both word sizes by Magic)
# Both are self-contained: no DLL but the system's. The tests run under Wine (scripts/test.sh);
# `ctest --test-dir build-windows/x86_64` runs them by hand once Wine is installed.
#
# Usage: scripts/build-windows.sh [--without-tests]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$TARVIL_ROOT"

tests=ON
if [[ "${1:-}" == --without-tests ]]; then
  tests=OFF
fi
# GoogleTest is built from the sources libgtest-dev ships: no package holds it for mingw-w64.
require_packages cmake make g++-mingw-w64-x86-64 g++-mingw-w64-i686 libgtest-dev rapidjson-dev

# tarvil-scan's fuzzy hash libraries, built once from Debian's sources into a cache outside the
# clone; only the x86-64 build has tarvil-scan.
fuzzy_prefixes=(-DTARVIL_SSDEEP_PREFIX="$(scripts/lib/build-ssdeep-mingw.sh x86_64)"
  -DTARVIL_TLSH_PREFIX="$(scripts/lib/build-tlsh-mingw.sh x86_64)")

for arch in x86_64 i686; do
  build_dir="$TARVIL_ROOT/build-windows/$arch"
  prefixes=()
  if [[ "$arch" == x86_64 ]]; then
    prefixes=("${fuzzy_prefixes[@]}")
  fi
  cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$TARVIL_ROOT/cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTARVIL_TESTS="$tests" "${prefixes[@]}" >/dev/null
  cmake --build "$build_dir" -j"$TARVIL_JOBS"
done
ls -l build-windows/x86_64/tarvil.exe build-windows/i686/tarvil32.exe \
  build-windows/x86_64/tarvil-scan.exe
