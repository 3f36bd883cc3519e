#!/usr/bin/env bash
# Prints the speed and memory figures of tarvil, each against its goal:
#   (a) a 1 GiB file (a small PE image with 1 GiB of random bytes behind it): tarvil and tarvil32
#       against md5sum, pairs run alternately, the median of the pairs' ratios;
#   (b) a sequential run over a corpus, one process per file, against md5sum run the same way
#       (bench/corpus.sh over the fixtures, the malformed corpus and images of 1, 10 and 100 MiB);
#   (c) everything but the digest, per file, on files up to 200 MiB (tarvil_no_digest, process
#       start included);
#   (d) the peak resident memory of both programs on every file above;
#   (e) how the time grows with 25,000 and 50,000 imported functions and resource entries: the
#       two sizes run alternately, the median of the pairs' ratios;
#   (f) the Python module against tarvil-scan and python3-pefile (bench/python_scan.py).
# The files sit in the page cache, so disk speed does not enter. Not a test: nothing fails on a
# missed goal. The machine's core count is printed first: the digest reads ahead on a second
# core.
#
# Usage: bench/run.sh [build-dir]   (default: build-bench, configured if needed)
#   TARVIL_BENCH_PAIRS sets the number of pairs (default 7).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir=${1:-"$TARVIL_ROOT/build-bench"}
pairs=${TARVIL_BENCH_PAIRS:-7}
export TARVIL_BENCH_PAIRS=$pairs

require_packages cmake make g++ g++-multilib libgtest-dev libbenchmark-dev libssl-dev time \
  libfuzzy-dev libtlsh-dev
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON >/dev/null
fi
if ! cmake --build "$build_dir" -j"$(nproc)" --target tarvil tarvil32 tarvil_no_digest make_image \
  >"$build_dir/bench-build.log" 2>&1; then
  cat "$build_dir/bench-build.log" >&2
  exit 1
fi
tarvil="$build_dir/tarvil"
tarvil32="$build_dir/tarvil32"
no_digest="$build_dir/bench/tarvil_no_digest"
make_image="$build_dir/bench/make_image"

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-bench-XXXXXX")
trap 'rm -rf "$work_dir"' EXIT

source "$TARVIL_ROOT/bench/timing.sh"

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

echo
echo "== (a) a 1 GiB file against md5sum ($pairs pairs each, run alternately)"
big="$work_dir/hello64-1GiB.exe"
cp tests/fixtures/hello64.exe "$big"
head -c $((1024 * 1024 * 1024)) /dev/urandom >>"$big"
cat "$big" >/dev/null
expected=$(md5sum "$big" | cut -d' ' -f1)
for program in "$tarvil" "$tarvil32"; do
  if ! "$program" "$big" 2>/dev/null | grep -q "MD5 Hash: $expected"; then
    echo "$(basename "$program") does not report the digest md5sum gives ($expected)" >&2
    exit 1
  fi
done
ratios64=()
ratios32=()
for ((i = 0; i < pairs; i++)); do
  t64=$(seconds_of "$tarvil" "$big")
  m64=$(seconds_of md5sum "$big")
  t32=$(seconds_of "$tarvil32" "$big")
  m32=$(seconds_of md5sum "$big")
  ratios64+=("$(ratio "$t64" "$m64")")
  ratios32+=("$(ratio "$t32" "$m32")")
  printf '   pair %d: tarvil %.3f s, md5sum %.3f s; tarvil32 %.3f s, md5sum %.3f s\n' \
    "$((i + 1))" "$t64" "$m64" "$t32" "$m32"
done
big_ratio64=$(median "${ratios64[@]}")
big_ratio32=$(median "${ratios32[@]}")
printf '   tarvil   ratio %s  (goal <= 0.85: %s)  pairs: %s\n' "$big_ratio64" \
  "$(at_most "$big_ratio64" 0.85)" "${ratios64[*]}"
printf '   tarvil32 ratio %s  (goal <= 0.90: %s)  pairs: %s\n' "$big_ratio32" \
  "$(at_most "$big_ratio32" 0.90)" "${ratios32[*]}"

echo
echo "== (b) a sequential run over a corpus, one process per file, against md5sum"
corpus="$work_dir/corpus"
build_corpus "$corpus" "$make_image"
corpus_output=$(bench/corpus.sh "$corpus" "$build_dir" tarvil)
echo "$corpus_output" | sed '$d'
corpus_ratio=$(echo "$corpus_output" | tail -n 1 | awk '{ print $3 }')
printf '   ratio %s  (goal <= 1.0: %s)\n' "$corpus_ratio" "$(at_most "$corpus_ratio" 1.0)"
# Where the time goes: the files whose own run takes longest against md5sum's on them.
echo "   the five files that take tarvil longest (median of 3 runs; md5sum beside them):"
for file in "$corpus"/*; do
  times=()
  for run in 1 2 3; do times+=("$(seconds_of "$tarvil" "$file")"); done
  echo "$(median "${times[@]}") $file"
done | sort -gr | head -n 5 | while read -r seconds file; do
  printf '     %-28s %8.4f s  md5sum %.4f s  report %s bytes\n' "$(basename "$file")" "$seconds" \
    "$(seconds_of md5sum "$file")" "$("$tarvil" "$file" 2>/dev/null | wc -c)"
done

echo
echo "== (c) everything but the digest, per file (median of $pairs runs, process start included)"
"$make_image" padded 200 "$work_dir/padded-200MiB.exe"
worst_ms=0
for file in tests/fixtures/hello64.exe tests/fixtures/lib32.dll "$corpus"/padded-*.exe \
  "$work_dir/padded-200MiB.exe"; do
  times=()
  for ((i = 0; i < pairs; i++)); do times+=("$(seconds_of "$no_digest" "$file")"); done
  ms=$(awk -v s="$(median "${times[@]}")" 'BEGIN { printf "%.2f", s * 1000 }')
  printf '   %-22s %10s bytes  %6s ms\n' "$(basename "$file")" "$(stat -c %s "$file")" "$ms"
  worst_ms=$(awk -v a="$worst_ms" -v b="$ms" 'BEGIN { print (b > a ? b : a) }')
done
: >"$work_dir/empty"
times=()
for ((i = 0; i < pairs; i++)); do times+=("$(seconds_of md5sum "$work_dir/empty")"); done
printf '   (a process alone, md5sum of an empty file: %.2f ms)\n' \
  "$(awk -v s="$(median "${times[@]}")" 'BEGIN { print s * 1000 }')"
printf '   slowest %s ms  (goal < 5 ms: %s)\n' "$worst_ms" "$(below "$worst_ms" 5)"

echo
echo "== (d) peak resident memory of both programs on every file above"
peak_kib=0
peak_at=
for program in "$tarvil" "$tarvil32"; do
  for file in "$big" "$corpus"/* "$work_dir/padded-200MiB.exe"; do
    kib=$(/usr/bin/time -f %M "$program" "$file" 2>&1 >/dev/null | tail -n 1)
    if ((kib > peak_kib)); then
      peak_kib=$kib
      peak_at="$(basename "$program") $(basename "$file")"
    fi
  done
done
printf '   %s KiB = %.1f MiB, by %s  (goal < 64 MiB: %s)\n' "$peak_kib" \
  "$(awk -v k="$peak_kib" 'BEGIN { print k / 1024 }')" "$peak_at" "$(below "$peak_kib" 65536)"

echo
echo "== (e) many imports and many resources: 50,000 against 25,000 ($pairs pairs, alternately)"
for kind in imports resources; do
  small="$work_dir/$kind-25000.exe"
  large="$work_dir/$kind-50000.exe"
  "$make_image" "$kind" 25000 "$small"
  "$make_image" "$kind" 50000 "$large"
  "$tarvil" "$small" >/dev/null 2>&1 || true
  "$tarvil" "$large" >/dev/null 2>&1 || true
  small_times=()
  large_times=()
  kind_ratios=()
  for ((i = 0; i < pairs; i++)); do
    small_times+=("$(seconds_of "$tarvil" "$small")")
    large_times+=("$(seconds_of "$tarvil" "$large")")
    kind_ratios+=("$(ratio "${large_times[-1]}" "${small_times[-1]}")")
  done
  kind_ratio=$(median "${kind_ratios[@]}")
  printf '   %-9s 25,000: %.4f s   50,000: %.4f s   ratio %s  (goal <= 2.2: %s)\n' "$kind" \
    "$(median "${small_times[@]}")" "$(median "${large_times[@]}")" "$kind_ratio" \
    "$(at_most "$kind_ratio" 2.2)"
done

echo
echo "== (f) the Python module over a collection of 300 images (bench/python_scan.py: (p1) to (p3))"
if cmake --build "$build_dir" -j"$(nproc)" --target tarvil-scan tarvil_python \
  >>"$build_dir/bench-build.log" 2>&1; then
  "$make_image" collection 300 "$work_dir/python-collection"
  /usr/bin/python3 bench/python_scan.py "$build_dir" "$work_dir/python-collection"
  rm -rf "$work_dir/python-collection"
else
  echo "   skipped: the Python module is not built here (pybind11-dev, python3-dev)"
fi
