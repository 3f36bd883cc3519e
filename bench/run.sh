#!/usr/bin/env bash
# Times tarvil as a whole process and prints the figures and their ratios, medians of 5 runs:
#   (a) a 1 GiB file (a small PE image with 1 GiB of random bytes behind it) against md5sum;
#   (b) images with 25,000 and 50,000 imported functions and with 25,000 and 50,000 resource
#       entries, and the ratio of the larger to the smaller;
#   (c) the peak resident memory of tarvil on the 1 GiB file.
# The files sit in the page cache, so disk speed does not enter. Not a test: nothing fails on
# a missed goal.
#
# Usage: bench/run.sh [build-dir]   (default: build-bench, configured if needed)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir=${1:-"$TARVIL_ROOT/build-bench"}
runs=5

require_packages cmake g++ libgtest-dev libbenchmark-dev time
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON \
    -DTARVIL_BUILD_32=OFF >/dev/null
fi
if ! cmake --build "$build_dir" -j"$(nproc)" --target tarvil make_image >"$build_dir/bench-build.log" 2>&1; then
  cat "$build_dir/bench-build.log" >&2
  exit 1
fi
tarvil="$build_dir/tarvil"
make_image="$build_dir/bench/make_image"

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-bench-XXXXXX")
trap 'rm -rf "$work_dir"' EXIT

seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n "$(($# / 2 + 1))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "meets" : "MISSES") }'; }

# Prints the median of `runs` timings of the command, after one unmeasured warm-up run.
median_seconds() {
  local times=() i
  "$@" >/dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do times+=("$(seconds_of "$@")"); done
  median "${times[@]}"
}

echo "== (a) a 1 GiB file: tarvil against md5sum (median of $runs whole-process runs each)"
big="$work_dir/hello64-1GiB.exe"
cp tests/fixtures/hello64.exe "$big"
head -c $((1024 * 1024 * 1024)) /dev/urandom >>"$big"
cat "$big" >/dev/null
expected=$(md5sum "$big" | cut -d' ' -f1)
if ! "$tarvil" "$big" 2>/dev/null | grep -qi "MD5 Hash: $expected"; then
  echo "tarvil does not report the digest md5sum gives ($expected)" >&2
  exit 1
fi
tarvil_times=()
md5sum_times=()
for ((i = 0; i < runs; i++)); do
  tarvil_times+=("$(seconds_of "$tarvil" "$big")")
  md5sum_times+=("$(seconds_of md5sum "$big")")
done
tarvil_median=$(median "${tarvil_times[@]}")
md5sum_median=$(median "${md5sum_times[@]}")
big_ratio=$(ratio "$tarvil_median" "$md5sum_median")
printf '   tarvil  %.3f s  (%s)\n' "$tarvil_median" "${tarvil_times[*]}"
printf '   md5sum  %.3f s  (%s)\n' "$md5sum_median" "${md5sum_times[*]}"
printf '   ratio   %s  (goal <= 1.10: %s)\n' "$big_ratio" "$(verdict "$big_ratio" 1.10)"

echo
echo "== (b) many imports and many resources (median of $runs whole-process runs each)"
for kind in imports resources; do
  small="$work_dir/$kind-25000.exe"
  large="$work_dir/$kind-50000.exe"
  "$make_image" "$kind" 25000 "$small"
  "$make_image" "$kind" 50000 "$large"
  small_median=$(median_seconds "$tarvil" "$small")
  large_median=$(median_seconds "$tarvil" "$large")
  kind_ratio=$(ratio "$large_median" "$small_median")
  printf '   %-9s 25,000: %.4f s   50,000: %.4f s   ratio %s  (goal <= 2.2: %s)\n' "$kind" \
    "$small_median" "$large_median" "$kind_ratio" "$(verdict "$kind_ratio" 2.2)"
done

echo
echo "== (c) peak resident memory of tarvil on the 1 GiB file"
peak_kib=$(/usr/bin/time -f %M "$tarvil" "$big" 2>&1 >/dev/null | tail -n 1)
peak_ratio=$(ratio "$peak_kib" 65536)
printf '   %s KiB = %.1f MiB  (goal < 64 MiB: %s)\n' "$peak_kib" \
  "$(awk -v k="$peak_kib" 'BEGIN { print k / 1024 }')" \
  "$(awk -v r="$peak_ratio" 'BEGIN { print (r < 1 ? "meets" : "MISSES") }')"
