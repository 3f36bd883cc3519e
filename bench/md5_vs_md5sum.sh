#!/usr/bin/env bash
# Times the MD5 digest of a 1 GiB file of random bytes against md5sum: median of 5 runs each,
# interleaved, with the file in the page cache, and prints the ratio of the medians.
#
# Usage: bench/md5_vs_md5sum.sh [build-dir]   (default: build-bench, configured if needed)
# The program timed is tarvil itself when its report carries the digest, else the md5_file
# driver, which digests the file through the same Md5Digest::DigestFile.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build-bench"}
runs=5

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON \
    -DTARVIL_TESTS=OFF -DTARVIL_BUILD_32=OFF >/dev/null
fi
cmake --build "$build_dir" -j"$(nproc)" --target tarvil md5_file >/dev/null

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-md5-bench-XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
data="$work_dir/random.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$data"
cat "$data" >/dev/null  # into the page cache, so both programs read from memory

expected=$(md5sum "$data" | cut -d' ' -f1)
if "$build_dir/tarvil" "$data" 2>/dev/null | grep -q "MD5 Hash: $expected"; then
  ours_name=tarvil
  ours=("$build_dir/tarvil" "$data")
else
  ours_name="md5_file (tarvil does not print the digest yet)"
  ours=("$build_dir/bench/md5_file" "$data")
  got=$("${ours[@]}" | cut -d' ' -f1)
  if [[ "$got" != "$expected" ]]; then
    echo "digest mismatch: md5_file $got, md5sum $expected" >&2
    exit 1
  fi
fi

seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }'
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(($# / 2 + 1))p"; }

ours_times=()
md5sum_times=()
for ((i = 0; i < runs; i++)); do
  ours_times+=("$(seconds_of "${ours[@]}")")
  md5sum_times+=("$(seconds_of md5sum "$data")")
done

ours_median=$(median "${ours_times[@]}")
md5sum_median=$(median "${md5sum_times[@]}")
printf 'file:    1 GiB of random bytes, digest %s\n' "$expected"
printf 'ours:    %s, median of %d: %.3f s  (%s)\n' "$ours_name" "$runs" "$ours_median" \
  "${ours_times[*]}"
printf 'md5sum:  median of %d: %.3f s  (%s)\n' "$runs" "$md5sum_median" "${md5sum_times[*]}"
printf 'ratio:   %.3f (ours / md5sum; within 1.10 is the goal)\n' \
  "$(awk -v a="$ours_median" -v b="$md5sum_median" 'BEGIN { print a / b }')"
