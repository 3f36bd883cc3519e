#!/usr/bin/env bash
# Runs both programs in all three forms on the hostile images that ask for the largest reports and
# the most work, area by area (imports, sections, load configuration, resources, version block,
# streams, names), and prints per run the peak resident memory (/usr/bin/time -f %M), the wall
# time, the exit status and the size of the output, each against its goal: under 64 MiB always,
# within 5 s for a file under 2 MB, status 0. The images come from the test-side builders
# (make_image), at the sizes that break a bound where one is missing and at 10 MB where the
# construction scales; the 65535-section file of the malformed corpus runs too when it is there.
# Not a test: a missed goal is printed, and the script's own status is 1 when any goal was missed.
#
# Usage: bench/worst_case.sh [build-dir [kind-pattern]]
#   build-dir     a release build with -DTARVIL_BENCH=ON (default: build-bench, configured if
#                 needed); the programs and make_image are built in it when they are not there
#   kind-pattern  runs only the rows whose kind matches this extended regular expression
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir=$(realpath -m "${1:-"$TARVIL_ROOT/build-bench"}")
pattern=${2:-.}
require_packages cmake make g++ g++-multilib libgtest-dev libbenchmark-dev libssl-dev time \
  libfuzzy-dev libtlsh-dev
if [[ ! -f "$build_dir/CMakeCache.txt" ]] || ! grep -q '^TARVIL_BENCH:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON >/dev/null
fi
if ! cmake --build "$build_dir" -j"$TARVIL_JOBS" --target tarvil tarvil32 make_image \
  >"$build_dir/worst-case-build.log" 2>&1; then
  cat "$build_dir/worst-case-build.log" >&2
  exit 1
fi

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-worst-XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
images="$work_dir/images"
mkdir "$images"

# A file name of 250 bytes: control characters, the bytes 0x80 to 0x9F that are no UTF-8, and
# ".exe" (its report file's name, with ".html", is the longest a name may be).
hostile_file_name() {
  local LC_ALL=C  # lengths in bytes
  local name=$'\e]0;owned\a\e[2J\r\n\t\x7f' byte
  for byte in {128..159}; do name+=$(printf "\\x$(printf %x "$byte")"); done
  while ((${#name} < 246)); do name+=$'\x1b\x9b'; done
  printf '%s.exe' "${name:0:246}"
}
hostile_name=$(hostile_file_name)

# Gives the file as many extended attributes ("user." streams) named by control characters as its
# file system takes; prints how many.
fill_streams() {
  /usr/bin/python3 - "$1" <<'EOF'
import os, sys
count = 0
try:
    while count < 100000:
        os.setxattr(sys.argv[1], b"user.\x1b[2J\r\n\x9b" + str(count).encode(), b"v" * 64)
        count += 1
except OSError:
    pass
print(count)
EOF
}

# title | make_image kind | count | how the image is examined ("" or "streams" or "name"): the rows
# of the table, area by area. A letter names one construction, and its rows are that construction at
# its sizes or with more beside it.
cases=(
  "Imports: (a) 258 thunks naming one 262,144-byte name \"TAG_\" + \"T\"..., 65535 sections|tag-imports-sections|262144|"
  "Imports: (c) the imports of (a) alone|tag-imports|262144|"
  "Imports: (b) (a) and 1,100 resource names sharing one 65,535-unit name of that kind|tag-imports-sections-resources|1100|"
  "Imports: (a) at 10 MB, 7 thunks naming one 10 MiB name of that kind|tag-imports|10485760|"
  "Imports: (d) one name of 16,777,000 times \"TAG_\", the last bytes of the file|tag-name-at-end|16777000|"
  "Imports: one name of 3.2 million nested token openings and as many closings|nested-tokens|3200000|"
  "Imports: one name of 6.7 million token openings, held back to the line's end|open-tokens|6700000|"
  "Imports: 65535 sections, import text at its cap, names of '&'|sections-imports|0|"
  "Imports: 30,000 descriptors sharing a table of 200,000 ordinals|shared-ordinal-tables|30000|"
  "Imports: 500,000 descriptors of one DLL sharing one empty lookup table|shared-descriptors|500000|"
  "Imports: one lookup table of 1.3 million entries naming one function|long-lookup-table|1300000|"
  "Imports: 65535 sections repeating 10,000 descriptors whose FirstThunk is their own table (the loader's list)|loader-descriptor-loop|10000|"
  "Names: one DLL name of 60 million control characters and C1 bytes, unterminated|control-dll-name|60000000|"
  "Sections: 65535 section headers in the file, named by control characters|section-headers|65535|"
  "Sections: 65535 sections, each from its own offset to the end of a 10 MB file (digests)|overlapping-sections|10485760|"
  "Load configuration: one claiming 4 GiB, behind 10 MiB of its section|distant-load-config|10|"
  "Resources: 65535 sections, imports, and directories shared up to the text's cap|sections-imports-shared-resources|0|"
  "Resources: ... and a root of 65534 long overlapping names, a key whose first entry is the root|sections-imports-overlapping-names|0|"
  "Resources: 100,000 resources, each with data of its own to digest|resources|100000|"
  "Resources: a type whose 65,000 names are looked up at the far end of its duplicate|duplicate-types|65000|"
  "Resources: (e) 60,000 name directories overlapping 8 bytes apart|overlapping-name-directories|60000|"
  "Resources: (e) ... with 17 one-unit named entries each|overlapping-named-directories|60000|"
  "Resources: (e) at 10 MB, 60,000 name directories of 18 entries with bytes of their own|name-directories|60000|"
  "Resources: 32,767 types of 55 names, each type repeated (the most the lookups keep)|reasked-name-directories|32767|"
  "Resources: 2,000 types sharing 7 name directories of 8,192 entries, whose languages are looked up in the directory being listed, data entries in one cache set|damaged-shared-resources|8192|"
  "Resources: ... of 24,000 entries each, in a file just under 2 MB|damaged-shared-resources|24000|"
  "Resources: (f) one type string of 22,000 times U+D800 U+4E00|surrogate-type|22000|"
  "Resources: (f) at 10 MB, 76 type strings of 32,767 times U+D800 U+4E00|surrogate-types|76|"
  "Version block: a 10 MB version resource behind 65,535 types and names|far-version|65535|"
  "Version block: 8,000 strings of an empty key and value, the most a root of 65,535 bytes holds|version-strings|0|"
  "Version block: 4,000 strings whose unterminated values claim 65,535 units|version-values-past-blocks|0|"
  "Version block: strings of 1,000 and 1,100 lone surrogates, each written beside its units|version-surrogates|0|"
  "Version block: 2,000 tables and strings each claiming 65,535 bytes|version-claims|0|"
  "Streams: extended attributes filling the file's room for them, named by control characters|imports|10|streams"
  "Names: a file named by 250 bytes of control characters and bytes that are no UTF-8|imports|10|name"
)
selected=()
for row in "${cases[@]}"; do
  IFS='|' read -r _ kind _ _ <<<"$row"
  [[ "$kind" =~ $pattern ]] && selected+=("$row")
done
corpus_file="${TARVIL_MALFORMED_CORPUS:+$TARVIL_MALFORMED_CORPUS/65535sects.exe}"
if [[ -n "$corpus_file" && -f "$corpus_file" && "corpus" =~ $pattern ]]; then
  selected+=("Corpus: the 65535-section file of the malformed corpus (a legal image)|corpus|0|")
fi

misses=0
printf '%-9s %-8s %10s %9s %7s %14s  %s\n' program form "peak KiB" seconds status "output bytes" verdict
for index in "${!selected[@]}"; do
  IFS='|' read -r title kind count examined <<<"${selected[$index]}"
  row_dir="$images/$index"
  mkdir "$row_dir"
  image="$row_dir/image$index.exe"
  [[ "$examined" == name ]] && image="$row_dir/$hostile_name"
  if [[ "$kind" == corpus ]]; then
    cp "$corpus_file" "$image"
  else
    "$build_dir/bench/make_image" "$kind" "$count" "$image"
  fi
  note=""
  [[ "$examined" == streams ]] && note=", $(fill_streams "$image") streams"
  size=$(stat -c %s "$image")
  echo
  echo "== $title ($size bytes$note)"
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
      read -r peak seconds < <(tail -n 1 "$run_dir/time")
      if [[ "$form" == console ]]; then
        output=$(stat -c %s "$run_dir/stdout")
      else
        output=$(stat -c %s "$run_dir/$(basename "$image").$form" 2>/dev/null || echo 0)
      fi
      verdict=meets
      if ((peak >= 65536)) || ((status != 0)); then verdict=MISSES; fi
      if ((size < 2000000)) && awk -v s="$seconds" 'BEGIN { exit !(s > 5) }'; then
        verdict=MISSES
      fi
      [[ "$verdict" == MISSES ]] && misses=$((misses + 1))
      printf '%-9s %-8s %10s %9s %7s %14s  %s\n' "$program" "$form" "$peak" "$seconds" "$status" \
        "$output" "$verdict"
      rm -rf "$run_dir"
    done
  done
  rm -rf "$row_dir"
done
echo
echo "Goals: peak under 65536 KiB, status 0, and within 5 s for files under 2 MB: $misses missed."
((misses == 0))
