#!/usr/bin/env bash
# Prints the speed and memory figures of tarvil-scan, each against its goal:
#   (a) -j 1 over a corpus (the fixtures, the malformed corpus, images of 1, 10 and 100 MiB)
#       against md5sum over the same files in one process (find -print0 | xargs -0 md5sum):
#       at most 1.0;
#   (b) -j 1 over 10,000 small images of 4 KiB (made by the test-side builder) against the same
#       md5sum over them: at most 2.0;
#   (c) -j N against -j 1 over the 10,000 images, for N = 4 and 8 (where there are 8 cores): at
#       least 0.7 N times as fast; beside it, md5sum in N processes against one, which shows what
#       the machine gives N processes;
#   (d) the peak resident memory and the time on every hostile input of bench/worst_case.sh:
#       each alone with -j 1 under 64 MiB plus 32 MiB, and within 5 s for a file under 2 MB; all
#       of them in one run with -j 4 under 64 MiB plus 4 times 32 MiB; and the peak on a list of
#       one 1 GiB line (8-bit and UTF-16) under the same 64 MiB plus 32 MiB;
#   (e) where Debian's python3-pefile is installed, its full parse and dump of the corpus of
#       (a), beside ours: a figure, no goal;
#   (f) tarvil-scan -j 1 on a 1 GiB image, its object with every digest of the one pass (MD5,
#       SHA-1, SHA-256, the entropy of the file and its sections, the image checksum, the
#       Authenticode SHA-256, and the MD5 and SHA-256 of its one section, which covers the file
#       but its headers), against md5sum: at most 0.95; beside it, bench/digest_pass, the same
#       pass alone, and with MD5 alone, as the report programs read;
#   (g) -j N on N cores (taskset) over a collection of 1,000 images of 1 KiB to 160 MiB in the
#       proportions of installed software (bench/make_image collection: per 1000 files 100 of
#       1-10 KiB, 450 of 10-100 KiB, 300 of 100-500 KiB, 60 of 0.5-1 MiB, 70 of 1-10 MiB, 15 of
#       10-50 MiB and 5 of 50-160 MiB, 1.3 GB in all; the 20 largest side by side in the folder
#       the walk finds first), for N = 4 and 8 where there are that many cores: its wall time at
#       most 1.3 times its CPU time divided by N, or the largest file's own time where that is
#       longer; beside it, -j 1 on the same cores;
#   (h) -j 5 against -j 1, both on five cores, over five copies of one 100 MiB image: at most
#       0.45 (each file's digests already run on threads of their own under -j 1, so the CPU
#       bound is about 0.33);
#   (i) tarvil-scan -j 1 --fuzzy on a 160 MiB image against the slower of ssdeep and TLSH alone
#       over the same bytes in memory (bench/fuzzy_hash_rate, in the reader's pieces): at most
#       1.1; beside it, each library's rate, MD5's, and the scan without --fuzzy.
# The two sides of each figure run alternately in pairs and the figure is the median of the
# pairs' ratios, so a machine whose speed drifts weighs on both alike; the files sit in the page
# cache (one unmeasured pass of each first). The objects go to /dev/null, as md5sum's lines do.
# Not a test: nothing fails on a missed goal.
#
# Usage: bench/scan.sh [build-dir]   (default: build-bench, configured if needed)
#   TARVIL_BENCH_PAIRS sets the number of pairs (default 7).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir=${1:-"$TARVIL_ROOT/build-bench"}
pairs=${TARVIL_BENCH_PAIRS:-7}

require_packages cmake g++ libgtest-dev libbenchmark-dev rapidjson-dev libssl-dev time \
  util-linux libfuzzy-dev libtlsh-dev
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON >/dev/null
fi
if ! cmake --build "$build_dir" -j"$TARVIL_JOBS" --target tarvil-scan make_image digest_pass fuzzy_hash_rate \
  >"$build_dir/scan-bench-build.log" 2>&1; then
  cat "$build_dir/scan-bench-build.log" >&2
  exit 1
fi
scan="$build_dir/tarvil-scan"
make_image="$build_dir/bench/make_image"
digest_pass="$build_dir/bench/digest_pass"
fuzzy_hash_rate="$build_dir/bench/fuzzy_hash_rate"

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-scan-bench-XXXXXX")
trap 'rm -rf "$work_dir"' EXIT

source "$TARVIL_ROOT/bench/timing.sh"

md5sum_all() { find "$1" -type f -print0 | xargs -0 md5sum; }

# Runs `first` and `second` (each a command in a string) alternately `pairs` times; prints the
# two medians and the median of the ratios first/second.
paired() {
  local first="$1" second="$2" a b
  local first_times=() second_times=() ratios=()
  eval "$first" >/dev/null 2>&1 || true
  eval "$second" >/dev/null 2>&1 || true
  for ((i = 0; i < pairs; i++)); do
    a=$(seconds_of eval "$first")
    b=$(seconds_of eval "$second")
    first_times+=("$a")
    second_times+=("$b")
    ratios+=("$(ratio "$a" "$b")")
  done
  echo "$(median "${first_times[@]}") $(median "${second_times[@]}") $(median "${ratios[@]}")"
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

echo
echo "== (a) -j 1 over a corpus against md5sum in one process ($pairs pairs)"
corpus="$work_dir/corpus"
build_corpus "$corpus" "$make_image"
malformed="$TARVIL_ROOT/../shared/corpus/malformed"
printf '   %d files, %s bytes\n' "$(find "$corpus" -type f | wc -l)" "$(cat "$corpus"/* | wc -c)"
read -r ours theirs corpus_ratio < <(paired "'$scan' -j 1 --all '$corpus'" "md5sum_all '$corpus'")
printf '   tarvil-scan %.3f s, md5sum %.3f s: ratio %s  (goal <= 1.0: %s)\n' "$ours" "$theirs" \
  "$corpus_ratio" "$(at_most "$corpus_ratio" 1.0)"

echo
echo "== (b) -j 1 over 10,000 images of 4 KiB against md5sum in one process ($pairs pairs)"
small="$work_dir/small"
mkdir "$small"
"$make_image" small-images 10000 "$small"
read -r ours theirs small_ratio < <(paired "'$scan' -j 1 '$small'" "md5sum_all '$small'")
printf '   tarvil-scan %.3f s, md5sum %.3f s: ratio %s  (goal <= 2.0: %s)\n' "$ours" "$theirs" \
  "$small_ratio" "$(at_most "$small_ratio" 2.0)"

echo
echo "== (c) -j N against -j 1 over the 10,000 images, page cache warm ($pairs pairs)"
for jobs in 4 8; do
  if ((jobs > $(nproc))); then
    echo "   -j $jobs: skipped, the machine has $(nproc) cores"
    continue
  fi
  read -r one many slowdown < <(paired "'$scan' -j 1 '$small'" "'$scan' -j $jobs '$small'")
  goal=$(awk -v n="$jobs" 'BEGIN { printf "%.1f", 0.7 * n }')
  printf '   -j 1 %.3f s, -j %d %.3f s: %s times as fast  (goal >= %s: %s)\n' "$one" "$jobs" \
    "$many" "$slowdown" "$goal" "$(at_least "$slowdown" "$goal")"
  # What the machine gives N independent processes of the same files, for comparison: a shared
  # or virtual machine may give less than N cores' worth.
  read -r one many slowdown < <(paired \
    "find '$small' -type f -print0 | xargs -0 -n 1250 -P 1 md5sum" \
    "find '$small' -type f -print0 | xargs -0 -n 1250 -P $jobs md5sum")
  printf '     (md5sum in 1 and in %d processes at once: %s times as fast)\n' "$jobs" "$slowdown"
done

echo
echo "== (d) peak resident memory and time on the hostile inputs of bench/worst_case.sh"
hostile="$work_dir/hostile"
mkdir "$hostile"
# The kinds and counts of worst_case.sh's table, read from it so that both run the same inputs.
# Read as bash reads it: its titles hold quoted quotes. A kind comes more than once with other
# counts, so each image is named by its row.
eval "$(sed -n '/^cases=(/,/^)/p' bench/worst_case.sh)"
number=0
for row in "${cases[@]}"; do
  IFS='|' read -r _ kind count _ <<<"$row"
  number=$((number + 1))
  "$make_image" "$kind" "$count" "$hostile/$number-$kind.exe"
done
if [[ -f "$malformed/65535sects.exe" ]]; then
  cp "$malformed/65535sects.exe" "$hostile/"
fi
peak_kib=0
peak_at=
slowest=0
slowest_at=
for image in "$hostile"/*; do
  read -r kib seconds < <(/usr/bin/time -f '%M %e' "$scan" -j 1 "$image" 2>&1 >/dev/null | tail -n 1)
  printf '   %-42s %8s KiB %7s s\n' "$(basename "$image")" "$kib" "$seconds"
  if ((kib > peak_kib)); then
    peak_kib=$kib
    peak_at=$(basename "$image")
  fi
  if (($(stat -c %s "$image") < 2000000)) &&
    awk -v s="$seconds" -v m="$slowest" 'BEGIN { exit !(s > m) }'; then
    slowest=$seconds
    slowest_at=$(basename "$image")
  fi
done
printf '   -j 1, each alone: at most %s KiB, by %s  (goal < %s KiB: %s)\n' "$peak_kib" "$peak_at" \
  $(((64 + 32) * 1024)) "$(below "$peak_kib" $(((64 + 32) * 1024)))"
printf '   -j 1, a file under 2 MB: at most %s s, by %s  (goal < 5 s: %s)\n' "$slowest" \
  "${slowest_at:-none}" "$(below "$slowest" 5)"
all_kib=$(/usr/bin/time -f %M "$scan" -j 4 "$hostile" 2>&1 >/dev/null | tail -n 1)
printf '   -j 4, all in one run: %s KiB  (goal < %s KiB: %s)\n' "$all_kib" \
  $(((64 + 4 * 32) * 1024)) "$(below "$all_kib" $(((64 + 4 * 32) * 1024)))"
# A list of one line of 1 GiB through a pipe, as 8-bit text and as UTF-16 with its mark: the
# reader keeps the line's first 128 KiB for its object and passes the rest over unheld.
for form in 8-bit UTF-16; do
  kib=$({
    if [[ $form == UTF-16 ]]; then printf '\xff\xfe'; fi
    head -c $((1 << 30)) /dev/zero | tr '\0' p
    printf '\n'
  } | /usr/bin/time -f %M "$scan" -j 1 --files-from - 2>&1 >/dev/null | tail -n 1)
  printf '   a list of one 1 GiB line, %-6s: %s KiB  (goal < %s KiB: %s)\n' "$form" "$kib" \
    $(((64 + 32) * 1024)) "$(below "$kib" $(((64 + 32) * 1024)))"
done

echo
echo "== (e) python3-pefile over the corpus of (a), one full parse and dump per file (one run)"
if /usr/bin/python3 -c 'import pefile' 2>/dev/null; then
  pefile_seconds=$(seconds_of /usr/bin/python3 -c '
import sys, pefile
for path in sys.argv[1:]:
    try:
        pefile.PE(path).dump_info()
    except Exception:
        pass
' "$corpus"/*)
  ours=$(seconds_of "$scan" -j 1 --all "$corpus")
  printf '   python3-pefile %.3f s, tarvil-scan -j 1 %.3f s: %s times as long\n' \
    "$pefile_seconds" "$ours" "$(ratio "$pefile_seconds" "$ours")"
else
  echo "   skipped: Debian's python3-pefile is not installed"
fi

echo
echo "== (f) every digest in one pass over a 1 GiB image against md5sum ($pairs pairs)"
large="$work_dir/large.exe"
"$make_image" padded 1024 "$large"
read -r ours theirs digest_ratio < <(paired "'$scan' -j 1 '$large'" "md5sum '$large'")
printf '   tarvil-scan %.3f s, md5sum %.3f s: ratio %s  (goal <= 0.95: %s)\n' "$ours" "$theirs" \
  "$digest_ratio" "$(at_most "$digest_ratio" 0.95)"
read -r ours theirs pass_ratio < <(paired "'$digest_pass' all '$large'" "md5sum '$large'")
printf '   (the pass alone %.3f s, md5sum %.3f s: ratio %s)\n' "$ours" "$theirs" "$pass_ratio"
read -r ours theirs md5_ratio < <(paired "'$digest_pass' md5 '$large'" "md5sum '$large'")
printf '   (MD5 alone %.3f s, md5sum %.3f s: ratio %s)\n' "$ours" "$theirs" "$md5_ratio"
rm -f "$large"

# Runs the command (a string) once unmeasured, then `pairs` times; prints the median wall time
# and the median CPU time (user and system) of its runs.
wall_and_cpu() {
  local command="$1" times_file="$work_dir/times" walls=() cpus=() wall user system
  eval "$command" >/dev/null 2>&1 || true
  for ((i = 0; i < pairs; i++)); do
    eval "/usr/bin/time -o '$times_file' -f '%e %U %S' $command" >/dev/null 2>&1 || true
    read -r wall user system <"$times_file"
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')")
  done
  echo "$(median "${walls[@]}") $(median "${cpus[@]}")"
}

echo
echo "== (g) -j N on N cores over a collection of 1 KiB to 160 MiB, wall against CPU / N ($pairs runs)"
collection="$work_dir/collection"
mkdir "$collection"
"$make_image" collection 1000 "$collection"
printf '   %d files, %s bytes\n' "$(find "$collection" -type f | wc -l)" \
  "$(du -sb "$collection" | cut -f1)"
largest_file=$(find "$collection" -type f -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2)
for jobs in 4 8; do
  if ((jobs > $(nproc))); then
    echo "   -j $jobs: skipped, the machine has $(nproc) cores"
    continue
  fi
  cores="0-$((jobs - 1))"
  read -r one_wall one_cpu < <(wall_and_cpu "taskset -c $cores '$scan' -j 1 '$collection'")
  read -r many_wall many_cpu < <(wall_and_cpu "taskset -c $cores '$scan' -j $jobs '$collection'")
  read -r largest_wall _ < <(wall_and_cpu "taskset -c $cores '$scan' -j 1 '$largest_file'")
  bound=$(awk -v c="$many_cpu" -v n="$jobs" -v l="$largest_wall" \
    'BEGIN { b = 1.3 * c / n; printf "%.2f", (l > b ? l : b) }')
  printf '   -j 1 %.2f s; -j %d %.2f s wall, %.2f s CPU: 1.3 CPU / %d = %.2f s, the largest file\n' \
    "$one_wall" "$jobs" "$many_wall" "$many_cpu" "$jobs" \
    "$(awk -v c="$many_cpu" -v n="$jobs" 'BEGIN { printf "%.2f", 1.3 * c / n }')"
  printf '     alone %.2f s  (goal wall <= %.2f s: %s)\n' "$largest_wall" "$bound" \
    "$(at_most "$many_wall" "$bound")"
done
rm -rf "$collection"

echo
echo "== (h) -j 5 against -j 1 on five cores over five copies of a 100 MiB image ($pairs pairs)"
if ((5 > $(nproc))); then
  echo "   skipped, the machine has $(nproc) cores"
else
  copies="$work_dir/copies"
  mkdir "$copies"
  "$make_image" padded 100 "$copies/copy1.exe"
  for copy in 2 3 4 5; do cp "$copies/copy1.exe" "$copies/copy$copy.exe"; done
  read -r five one five_ratio < <(paired "taskset -c 0-4 '$scan' -j 5 '$copies'" \
    "taskset -c 0-4 '$scan' -j 1 '$copies'")
  printf '   -j 5 %.3f s, -j 1 %.3f s: ratio %s  (goal <= 0.45: %s)\n' "$five" "$one" \
    "$five_ratio" "$(at_most "$five_ratio" 0.45)"
  rm -rf "$copies"
fi

echo
echo "== (i) --fuzzy on a 160 MiB image against the slower library alone on its bytes ($pairs runs)"
fuzzy_image="$work_dir/fuzzy.exe"
"$make_image" padded 160 "$fuzzy_image"
"$scan" -j 1 --fuzzy "$fuzzy_image" >/dev/null
fuzzy_scans=() plain_scans=() ssdeep_alone=() tlsh_alone=() md5_alone=()
for ((i = 0; i < pairs; i++)); do
  fuzzy_scans+=("$(seconds_of "$scan" -j 1 --fuzzy "$fuzzy_image")")
  plain_scans+=("$(seconds_of "$scan" -j 1 "$fuzzy_image")")
  # The program's own clock: the time of the hash alone, without reading the file in.
  ssdeep_alone+=("$("$fuzzy_hash_rate" ssdeep "$fuzzy_image" | cut -d' ' -f1)")
  tlsh_alone+=("$("$fuzzy_hash_rate" tlsh "$fuzzy_image" | cut -d' ' -f1)")
  md5_alone+=("$("$fuzzy_hash_rate" md5 "$fuzzy_image" | cut -d' ' -f1)")
done
fuzzy_scan=$(median "${fuzzy_scans[@]}")
ssdeep_time=$(median "${ssdeep_alone[@]}")
tlsh_time=$(median "${tlsh_alone[@]}")
slower=$(awk -v a="$ssdeep_time" -v b="$tlsh_time" 'BEGIN { print (a > b ? a : b) }')
fuzzy_ratio=$(ratio "$fuzzy_scan" "$slower")
rate() { awk -v s="$1" -v n="$(stat -c %s "$fuzzy_image")" 'BEGIN { printf "%.0f", n / s / 1e6 }'; }
printf '   tarvil-scan --fuzzy %.3f s, the slower library alone %.3f s: ratio %s  (goal <= 1.1: %s)\n' \
  "$fuzzy_scan" "$slower" "$fuzzy_ratio" "$(at_most "$fuzzy_ratio" 1.1)"
printf '   (alone in memory: ssdeep %.3f s, %s MB/s; TLSH %.3f s, %s MB/s; MD5 %.3f s, %s MB/s)\n' \
  "$ssdeep_time" "$(rate "$ssdeep_time")" "$tlsh_time" "$(rate "$tlsh_time")" \
  "$(median "${md5_alone[@]}")" "$(rate "$(median "${md5_alone[@]}")")"
printf '   (tarvil-scan without --fuzzy %.3f s)\n' "$(median "${plain_scans[@]}")"
rm -f "$fuzzy_image"
