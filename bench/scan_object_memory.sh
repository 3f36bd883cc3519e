#!/usr/bin/env bash
# Runs the scan's per-file object (bench/scan_object: one file, one object into a discarding
# sink, as one worker of tarvil-scan does) on the hostile images of bench/worst_case.sh, on the
# fact readers' worst cases and on every file of the malformed corpus, and prints per file the
# peak resident memory (/usr/bin/time -f %M), the wall time and the object's size against the
# goals: under 64 MiB per worker on every input, and no object with its line end larger than the
# default --max-object-size (16 MiB). Then the batch's own bounds, with tarvil-scan
# itself, its objects to /dev/null and TMPDIR a folder of its own (bench/batch_bounds.py
# samples the program's open files there):
#   - the spill file: 30 copies of an image whose object is 83 MB (under --max-object-size=1G,
#     since the default bound would keep it to 16 MiB), -j 8, in order and
#     unordered: the peak of the temporary files under the spill file's bound of 1 GiB;
#   - the walk: 230 and 2,000 nested folders, each of 1,900 entries of 255-byte names and the
#     next folder sorting last, -j 1 and -j 4: the peak resident memory under 64 MiB; and 230
#     such folders with the next one sorting first, which leaves each level's names in the
#     listings' temporary file: its peak is printed beside them (no goal: it is as large as the
#     listings of the folders open at once).
# Not a test: a missed goal is printed, and the script's own status is 1 when any goal was
# missed.
#
# Usage: bench/scan_object_memory.sh [build-dir [objects|batch]]
#   build-dir  default: build-bench, configured if needed
#   objects or batch runs only that part (default: both)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir=${1:-"$TARVIL_ROOT/build-bench"}
part=${2:-all}
require_packages cmake g++ libgtest-dev libbenchmark-dev rapidjson-dev time libfuzzy-dev \
  libtlsh-dev
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON >/dev/null
fi
if ! cmake --build "$build_dir" -j"$TARVIL_JOBS" --target scan_object make_image tarvil-scan \
  >"$build_dir/scan-object-build.log" 2>&1; then
  cat "$build_dir/scan-object-build.log" >&2
  exit 1
fi

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-scan-memory-XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
images="$work_dir/images"
mkdir "$images"

misses=0

# The per-file objects.
objects_part() {
  # The kinds and counts of worst_case.sh's table, read from it so that both run the same
  # inputs. Read as bash reads it: its titles hold quoted quotes. A kind may come more than once
  # with other counts, so the file is named by its row.
  eval "$(sed -n '/^cases=(/,/^)/p' bench/worst_case.sh)"
  number=0
  for row in "${cases[@]}"; do
    IFS='|' read -r _ kind count _ <<<"$row"
    number=$((number + 1))
    "$build_dir/bench/make_image" "$kind" "$count" "$images/$number-$kind-$count.exe"
  done
  # The fact readers' worst cases in files of 10 MiB, which only the scan reads.
  fact_kinds=(
    worst-debug worst-rich worst-certificates worst-signatures worst-section-table export-names-on-one-entry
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
  echo "Goals: every object written within 64 MiB (65536 KiB) and no larger than 16 MiB; the" \
    "largest peak was $largest KiB;" \
    "$misses missed."
}

# The batch's bounds: the spill file and the walk.
batch_part() {
  local scan="$build_dir/tarvil-scan" sampler="$TARVIL_ROOT/bench/batch_bounds.py"
  local temporary="$work_dir/tmp" copies="$work_dir/copies" verdict spill peak seconds status
  mkdir "$temporary" "$copies"
  "$build_dir/bench/make_image" tag-imports-sections 262144 "$copies/large-object.exe"
  for n in $(seq 2 30); do cp "$copies/large-object.exe" "$copies/copy-$n.exe"; done
  printf '%-58s %12s %10s %9s %7s  %s\n' run "TMPDIR KiB" "peak KiB" seconds status verdict
  for order in "" --unordered; do
    read -r spill peak seconds status < <("$sampler" run "$temporary" "$scan" -j 8 $order \
      --max-object-size=1G "$copies")
    verdict=meets
    if ((spill > 1048576 || status != 0)); then
      verdict=MISSES
      misses=$((misses + 1))
    fi
    printf '%-58s %12s %10s %9s %7s  %s\n' "spill: 30 objects of 83 MB, -j 8 ${order:-(in order)}" \
      "$spill" "$peak" "$seconds" "$status" "$verdict"
  done
  rm -rf "$copies"
  for tree in "230 ~" "2000 ~" "230 !"; do
    local levels=${tree% *} folder=${tree#* }
    "$sampler" tree "$work_dir/tree" "$levels" 1900 "$folder"
    for jobs in 1 4; do
      read -r spill peak seconds status < <("$sampler" run "$temporary" "$scan" -j "$jobs" --all \
        "$work_dir/tree")
      verdict=meets
      if ((peak >= 65536 || status != 0)); then
        verdict=MISSES
        misses=$((misses + 1))
      fi
      local where=last
      [[ "$folder" == "!" ]] && where=first
      printf '%-58s %12s %10s %9s %7s  %s\n' \
        "walk: $levels levels of 1,900 names, folder $where, -j $jobs" "$spill" "$peak" \
        "$seconds" "$status" "$verdict"
    done
    rm -rf "$work_dir/tree"
  done
  echo
  echo "Goals: the spill file within 1 GiB (1048576 KiB), the walk within 64 MiB (65536 KiB)," \
    "status 0."
}

[[ "$part" == all || "$part" == objects ]] && objects_part
[[ "$part" == all || "$part" == batch ]] && batch_part
echo
echo "$misses goals missed."
((misses == 0))
