#!/usr/bin/env bash
# Builds tarvil and prints the report of the sample image; more arguments go to tarvil
# (for example: scripts/run-sample.sh -o html writes hello64.exe.html here).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

sample="$TARVIL_ROOT/tests/fixtures/hello64.exe"

# The sample needs tarvil alone: no tests, no 32-bit program, so only the compiler and CMake
# with make, its build program (CMake only recommends it).
build_dir="$TARVIL_ROOT/build-sample"
require_packages cmake make g++
cmake -S "$TARVIL_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_TESTS=OFF \
  -DTARVIL_BUILD_32=OFF >/dev/null
cmake --build "$build_dir" --target tarvil -j"$TARVIL_JOBS" >/dev/null
if [ ! -f "$sample" ]; then
  echo "The sample image $sample is missing." >&2
  exit 1
fi
exec "$build_dir/tarvil" "$sample" "$@"
