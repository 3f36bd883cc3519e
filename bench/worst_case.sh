#!/usr/bin/env bash
# Runs both programs in all three forms on the hostile images that ask for the largest reports and
# the most work, and prints per run the peak resident memory (/usr/bin/time -f %M), the wall time,
# the exit status and the size of the output, each against its goal: under 64 MiB always, within
# 10 s for a file under 1 MB, status 0. The images come from the test-side builders (make_image);
# the 65535-section file of the malformed corpus runs too when it is there. Not a test: a missed
# goal is printed, and the script's own status is 1 when any goal was missed.
#
# Usage: bench/worst_case.sh [build-dir]   (default: build-bench, configured if needed)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir=${1:-"$TARVIL_ROOT/build-bench"}
require_packages cmake make g++ g++-multilib libgtest-dev libbenchmark-dev time
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON >/dev/null
fi
if ! cmake --build "$build_dir" -j"$(nproc)" --target tarvil tarvil32 make_image \
  >"$build_dir/worst-case-build.log" 2>&1; then
  cat "$build_dir/worst-case-build.log" >&2
  exit 1
fi

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-worst-XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
images="$work_dir/images"
mkdir "$images"

# name, make_image kind, count: the rows of the table, smallest first.
cases=(
  "65535 sections, import text at its cap, names of '&'|sections-imports|0"
  "... and resources sharing their directories up to their cap|sections-imports-shared-resources|0"
  "... and a root of 65534 long overlapping names, a key whose first entry is the root|sections-imports-overlapping-names|0"
  "30000 descriptors sharing a table of 200000 ordinals|shared-ordinal-tables|30000"
  "a type whose 65000 names are looked up at the far end of its duplicate|duplicate-types|65000"
  "one function name of 3.2 million nested token openings and as many closings|nested-tokens|3200000"
  "one function name of 6.7 million token openings, held back to the line's end|open-tokens|6700000"
)
for row in "${cases[@]}"; do
  IFS='|' read -r _ kind count <<<"$row"
  "$build_dir/bench/make_image" "$kind" "$count" "$images/$kind.exe"
done
corpus_file="$TARVIL_ROOT/../shared/corpus/malformed/65535sects.exe"
if [[ -f "$corpus_file" ]]; then
  cp "$corpus_file" "$images/65535sects.exe"
  cases+=("the 65535-section file of the malformed corpus (a legal image)|65535sects|0")
fi

misses=0
printf '%-9s %-8s %10s %9s %7s %14s  %s\n' program form "peak KiB" seconds status "output bytes" verdict
for row in "${cases[@]}"; do
  IFS='|' read -r title kind _ <<<"$row"
  image="$images/$kind.exe"
  size=$(stat -c %s "$image")
  echo
  echo "== $title ($size bytes)"
  for program in tarvil tarvil32; do
    [[ -x "$build_dir/$program" ]] || continue
    for form in console txt html; do
      run_dir="$work_dir/run"
      mkdir "$run_dir"
      arguments=("$image")
      [[ "$form" != console ]] && arguments+=(-o "$form")
      status=0
      (cd "$run_dir" && /usr/bin/time -f '%M %e' -o "$run_dir/time" \
        "$build_dir/$program" "${arguments[@]}" >"$run_dir/stdout" 2>/dev/null) || status=$?
      read -r peak seconds <"$run_dir/time"
      if [[ "$form" == console ]]; then
        output=$(stat -c %s "$run_dir/stdout")
      else
        output=$(stat -c %s "$run_dir/$kind.exe.$form" 2>/dev/null || echo 0)
      fi
      verdict=meets
      if ((peak >= 65536)) || ((status != 0)); then verdict=MISSES; fi
      if ((size < 1000000)) && awk -v s="$seconds" 'BEGIN { exit !(s > 10) }'; then
        verdict=MISSES
      fi
      [[ "$verdict" == MISSES ]] && misses=$((misses + 1))
      printf '%-9s %-8s %10s %9s %7s %14s  %s\n' "$program" "$form" "$peak" "$seconds" "$status" \
        "$output" "$verdict"
      rm -rf "$run_dir"
    done
  done
done
echo
echo "Goals: peak under 65536 KiB, status 0, and within 10 s for files under 1 MB: $misses missed."
((misses == 0))
