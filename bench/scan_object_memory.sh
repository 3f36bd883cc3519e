#!/usr/bin/env bash
# Runs the scan's per-file object (bench/scan_object: one file, one object into a discarding
# sink, as one worker of tarvil-scan does) on the hostile images of bench/worst_case.sh, on the
# fact readers' worst cases and on every file of the malformed corpus, and prints per file the
# peak resident memory (/usr/bin/time -f %M), the wall time and the object's size against the
# goals: under 64 MiB per worker on every input, and no object with its line end larger than the
# default --max-object-size (16 MiB). Not a test: a missed goal is printed, and the script's own
# status is 1 when any goal was missed.
#
# Usage: bench/scan_object_memory.sh [build-dir]   (default: build-bench, configured if needed)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir=${1:-"$TARVIL_ROOT/build-bench"}
require_packages cmake g++ libgtest-dev libbenchmark-dev rapidjson-dev time
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON >/dev/null
fi
if ! cmake --build "$build_dir" -j"$TARVIL_JOBS" --target scan_object make_image \
  >"$build_dir/scan-object-build.log" 2>&1; then
  cat "$build_dir/scan-object-build.log" >&2
  exit 1
fi

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-scan-memory-XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
images="$work_dir/images"
mkdir "$images"

# The kinds and counts of worst_case.sh's table, read from it so that both run the same inputs.
# Read as bash reads it: its titles hold quoted quotes. A kind may come more than once with other
# counts, so the file is named by its row.
eval "$(sed -n '/^cases=(/,/^)/p' bench/worst_case.sh)"
number=0
for row in "${cases[@]}"; do
  IFS='|' read -r _ kind count _ <<<"$row"
  number=$((number + 1))
  "$build_dir/bench/make_image" "$kind" "$count" "$images/$number-$kind-$count.exe"
done
# The fact readers' worst cases in files of 10 MiB, which only the scan reads.
fact_kinds=(
  worst-debug worst-rich worst-certificates worst-section-table export-names-on-one-entry
  export-names-behind-every-section export-forwarders delay-imports-by-name
  delay-imports-by-ordinal tls-callbacks clr-version
)
for kind in "${fact_kinds[@]}"; do
  "$build_dir/bench/make_image" "$kind" 10485760 "$images/fact-$kind.exe"
done
inputs=("$images"/*.exe)
corpus="$TARVIL_MALFORMED_CORPUS"
if [[ -n "$corpus" ]]; then
  for file in "$corpus"/*; do
    [[ -f "$file" && "$file" != *.md ]] && inputs+=("$file")
  done
fi

misses=0
largest=0
printf '%10s %9s %14s  %-8s %s\n' "peak KiB" seconds "object bytes" verdict file
for input in "${inputs[@]}"; do
  /usr/bin/time -f '%M %e' -o "$work_dir/time" "$build_dir/bench/scan_object" "$input" \
    >"$work_dir/out"
  read -r peak seconds <"$work_dir/time"
  bytes=$(cut -f2 "$work_dir/out" | cut -d' ' -f1)
  verdict=meets
  if ((peak >= 65536 || bytes + 1 > 16777216)); then
    verdict=MISSES
    misses=$((misses + 1))
  fi
  ((peak > largest)) && largest=$peak
  printf '%10s %9s %14s  %-8s %s\n' "$peak" "$seconds" "$bytes" "$verdict" "$(basename "$input")"
done
echo
echo "Goals: every object written within 64 MiB (65536 KiB), every object within 16 MiB;" \
  "the largest peak was $largest KiB; $misses missed."
((misses == 0))
