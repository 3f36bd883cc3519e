#!/usr/bin/env bash
# Cross-compiles the Windows programs with mingw-w64, release, with their tests:
#   build-windows/x86_64/tarvil.exe     (x86-64)
#   build-windows/i686/tarvil32.exe     (x86)
#   build-windows/x86_64/tarvil-scan.exe (x86-64: it reads both word sizes by Magic)
# Both are self-contained: no DLL but the system's (tarvil-scan.exe has libcrypto linked in, built
# from Debian's source package by scripts/lib/build-openssl-mingw.sh). The tests run under Wine (scripts/test.sh);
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

# tarvil-scan.exe's libraries, x86_64 only (tarvil32.exe has no scan), each built once from
# Debian's sources into a cache outside the clone: libcrypto for the signatures, libfuzzy and
# TLSH for the fuzzy hashes.
source "$TARVIL_ROOT/scripts/lib/build-openssl-mingw.sh"
build_openssl_mingw
scan_libraries=("${OPENSSL_MINGW_SETTINGS[@]}"
  -DTARVIL_SSDEEP_PREFIX="$(scripts/lib/build-ssdeep-mingw.sh x86_64)"
  -DTARVIL_TLSH_PREFIX="$(scripts/lib/build-tlsh-mingw.sh x86_64)")

for arch in x86_64 i686; do
  build_dir="$TARVIL_ROOT/build-windows/$arch"
  libraries=()
  if [[ "$arch" == x86_64 ]]; then
    libraries=("${scan_libraries[@]}")
  fi
  cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$TARVIL_ROOT/cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTARVIL_TESTS="$tests" "${libraries[@]}" >/dev/null
  cmake --build "$build_dir" -j"$TARVIL_JOBS"
done
ls -l build-windows/x86_64/tarvil.exe build-windows/i686/tarvil32.exe \
  build-windows/x86_64/tarvil-scan.exe
