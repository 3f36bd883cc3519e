#!/usr/bin/env bash
# Builds tarvil and prints the report of the sample image; more arguments go to tarvil
# (for example: scripts/run-sample.sh -o html writes hello64.exe.html here).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

sample="$TARVIL_ROOT/tests/fixtures/hello64.exe"

require_packages cmake g++ g++-multilib libgtest-dev
cmake -S "$TARVIL_ROOT" -B "$TARVIL_ROOT/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$TARVIL_ROOT/build" --target tarvil -j"$(nproc)" >/dev/null
if [ ! -f "$sample" ]; then
  echo "The sample image $sample is missing." >&2
  exit 1
fi
exec "$TARVIL_ROOT/build/tarvil" "$sample" "$@"
