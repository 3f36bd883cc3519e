#!/usr/bin/env bash
# Times a sequential run of tarvil over every PE file under DIR, one process per file with the
# report on standard output (to /dev/null), against md5sum run the same way over the same files.
# The two passes alternate, and the figure is the median of the pairs' ratios, so a machine whose
# speed drifts during the run weighs on both sides of each ratio alike. The files sit in the page
# cache (one unmeasured pass of each first). Not a test: nothing fails on a missed goal.
#
# A PE file is a regular file whose first two bytes are "MZ" or whose name ends in .exe, .dll,
# .sys or .efi (any case).
#
# Usage: bench/corpus.sh DIR [build-dir] [program]
#   build-dir defaults to build-bench (configured if needed); program is tarvil or tarvil32.
#   TARVIL_BENCH_PAIRS sets the number of pairs (default 7).
# The last line reads "corpus ratio R" for bench/run.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"

if [[ $# -lt 1 || ! -d "$1" ]]; then
  echo "usage: bench/corpus.sh DIR [build-dir] [tarvil|tarvil32]" >&2
  exit 2
fi
dir=$1
build_dir=${2:-"$TARVIL_ROOT/build-bench"}
program=${3:-tarvil}
pairs=${TARVIL_BENCH_PAIRS:-7}

if [[ ! -x "$build_dir/$program" ]]; then
  require_packages cmake make g++ g++-multilib libgtest-dev libbenchmark-dev libssl-dev \
    libfuzzy-dev libtlsh-dev
  if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S "$TARVIL_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON >/dev/null
  fi
  cmake --build "$build_dir" -j"$(nproc)" --target "$program" >/dev/null
fi
tarvil="$build_dir/$program"

files=()
while IFS= read -r -d '' file; do
  case "${file,,}" in
    *.exe | *.dll | *.sys | *.efi) files+=("$file") ;;
    *) [[ "$(head -c 2 -- "$file" 2>/dev/null)" == "MZ" ]] && files+=("$file") ;;
  esac
done < <(find "$dir" -type f -print0 | sort -z)
if [[ ${#files[@]} -eq 0 ]]; then
  echo "no PE file under $dir" >&2
  exit 2
fi
bytes=$(cat -- "${files[@]}" | wc -c)

# One pass: every file in its own process, one after the other; prints the seconds it took.
pass() {
  local start end file
  start=$(date +%s%N)
  for file in "${files[@]}"; do "$@" "$file" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", (e - s) / 1e9 }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

pass "$tarvil" >/dev/null
pass md5sum >/dev/null
ratios=()
ours=()
theirs=()
for ((i = 0; i < pairs; i++)); do
  ours+=("$(pass "$tarvil")")
  theirs+=("$(pass md5sum)")
  ratios+=("$(awk -v a="${ours[-1]}" -v b="${theirs[-1]}" 'BEGIN { printf "%.3f", a / b }')")
done
ratio=$(median "${ratios[@]}")
printf '   %d PE files, %s bytes, under %s\n' "${#files[@]}" "$bytes" "$dir"
printf '   %-8s median %.3f s  (%s)\n' "$program" "$(median "${ours[@]}")" "${ours[*]}"
printf '   %-8s median %.3f s  (%s)\n' md5sum "$(median "${theirs[@]}")" "${theirs[*]}"
printf '   pair ratios: %s\n' "${ratios[*]}"
echo "corpus ratio $ratio"
