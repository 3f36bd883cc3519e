#!/usr/bin/env bash
# Builds both programs and runs every check: the tests, the install rules, the formatting, the
# Windows programs under Wine, the packages, the tests under the sanitizers, the malformed corpus
# and a short fuzz run. Each check is one step (a function below and one run_step line at the
# end); the console shows one line per step and a closing count, and each step's output goes to
# its own file in build-logs/test/.
#
# Usage: scripts/test.sh
#   TARVIL_MALFORMED_CORPUS=DIR   the folder of malformed PE files for the corpus steps and tests
#                                 (default ../shared/corpus/malformed when it exists; empty: none)
#   TARVIL_JOBS=N                 parallel jobs (default: every core)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TARVIL_ROOT/scripts/lib/steps.sh"
cd "$TARVIL_ROOT"

jobs="$TARVIL_JOBS"
build_dir="$TARVIL_ROOT/build"
sanitize_dir="$TARVIL_ROOT/build-sanitize"
fuzz_dir="$TARVIL_ROOT/build-fuzz"
malformed_dir="$TARVIL_MALFORMED_CORPUS"

# A sanitizer finding stops the program with a report on stderr and a failing status.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

install_packages() {
  # make runs CMake's builds (CMake only recommends it); git lists the files to format and dates
  # the packages; llvm-readobj (llvm) cross-checks the header reports; clang-format checks the
  # formatting; clang and its runtime libraries build the fuzz target; libbenchmark-dev and time
  # serve the benchmark programs, which are built and started once so that they keep working.
  require_packages cmake make git g++ g++-multilib libgtest-dev llvm clang-format clang \
    libclang-rt-14-dev libbenchmark-dev time
  # The Windows programs: mingw-w64 builds them, Wine (both word sizes) runs them and their tests.
  require_foreign_architecture i386
  require_packages g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32
  # The packages (scripts/package.sh names the same): dpkg-dev, file and lintian make and check
  # the .deb; binutils-mingw-w64 strips the .exe files and zip packs them.
  require_packages dpkg-dev file lintian binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 zip
  # tarvil-scan: RapidJSON writes its JSON, python3-jsonschema checks it, python3-pefile
  # cross-checks its facts and python3-yara its rich header hash, GNU parallel runs it, libcrypto
  # (libssl-dev) gives its SHA digests on Linux.
  require_packages rapidjson-dev python3-jsonschema python3-pefile python3-yara parallel libssl-dev
  # Its --fuzzy hashes: libfuzzy (ssdeep) and TLSH build in, python3-ssdeep and python3-tlsh
  # cross-check them.
  require_packages libfuzzy-dev libtlsh-dev python3-ssdeep python3-tlsh
  # The Python module: pybind11 and Python's headers build it, pytest runs its tests.
  require_packages pybind11-dev python3-dev python3-pytest
  # The run across hosts: each host is a network namespace (iproute2) with its own sshd, and
  # Dask distributed runs the module there.
  require_packages openssh-server openssh-client iproute2 python3-distributed
}

build_release() {
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON
  cmake --build "$build_dir" -j"$jobs"
  if [ ! -x "$build_dir/tarvil32" ]; then
    echo "tarvil32 was not built: the end-to-end tests cover tarvil alone." >&2
  fi
}

run_tests() {
  run_ctest "$build_dir" -j"$jobs"
}

# Both programs install into bin/ under a staging root and start from there; the manual page
# (one for both) and the documents go beside them.
check_install() {
  local stage
  stage="$(mktemp -d)"
  DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr/local
  local installed expected=(share/man/man1/tarvil.1.gz share/doc/tarvil/copyright
    share/doc/tarvil/changelog.gz share/tarvil/tarvil-scan.schema.json)
  if [ -x "$build_dir/tarvil32" ]; then
    expected+=(share/man/man1/tarvil32.1.gz)
  fi
  for installed in "${expected[@]}"; do
    if [ ! -e "$stage/usr/local/$installed" ]; then
      echo "cmake --install put no $installed." >&2
      rm -rf "$stage"
      return 1
    fi
  done
  local program
  for program in tarvil tarvil32; do
    if [ "$program" = tarvil32 ] && [ ! -x "$build_dir/tarvil32" ]; then
      continue
    fi
    local status=0
    "$stage/usr/local/bin/$program" >/dev/null || status=$?
    if [ "$status" -ne 1 ]; then
      echo "The installed $program did not print its usage (exit status $status)." >&2
      rm -rf "$stage"
      return 1
    fi
    echo "Installed and started: /usr/local/bin/$program"
  done
  "$stage/usr/local/bin/tarvil-scan" --version | grep -q '^tarvil-scan (tarvil) '
  [ -e "$stage/usr/local/share/man/man1/tarvil-scan.1.gz" ]
  echo "Installed and started: /usr/local/bin/tarvil-scan"
  rm -rf "$stage"
}

# The benchmark programs and the corpus script still run (one pass over the fixtures); timing is
# bench/run.sh's, not a test's.
check_benchmarks() {
  local work
  work="$(mktemp -d)"
  "$build_dir/bench/make_image" padded 1 "$work/padded.exe"
  "$build_dir/bench/tarvil_no_digest" "$work/padded.exe" | grep -q "^MD5 Hash: "
  cp tests/fixtures/*.exe tests/fixtures/*.dll "$work/"
  TARVIL_BENCH_PAIRS=1 bench/corpus.sh "$work" "$build_dir"
  TARVIL_BENCH_PAIRS=1 /usr/bin/python3 bench/python_scan.py "$build_dir" "$work" 2
  rm -rf "$work"
}

# The Python module's tests (tests/python), with Debian's Python, against the release build's
# tarvil-scan and the malformed corpus.
run_python_tests() {
  if ! compgen -G "$build_dir/python/tarvil*.so" >/dev/null; then
    echo "The release build has no Python module (is pybind11-dev installed?)." >&2
    return 1
  fi
  TARVIL_BUILD_DIR="$build_dir" TARVIL_MALFORMED_CORPUS="$malformed_dir" /usr/bin/python3 -m pytest \
    -q -p no:cacheprovider tests/python | tee "$TARVIL_STEPS_LOG_DIR/pytest.out"
  step_note "$(tail -n 1 "$TARVIL_STEPS_LOG_DIR/pytest.out" | tr -d '=' | sed 's/^ *//')"
}

# Every include follows the direction of the layers, and a wrong-way one is refused.
check_includes() {
  scripts/check-includes.sh
  scripts/check-includes.sh --self-test
}

check_formatting() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 --no-run-if-empty clang-format --dry-run -Werror
  echo "Formatting is clean."
}

# Both Windows programs with their tests, the tests under Wine, then every fixture and malformed
# file through both under Wine against the Linux build's reports. One Wine prefix per run, in a
# temporary folder that goes afterwards; its one server stays up for the whole step, and no
# display is given, so a message box returns at once.
run_windows() {
  scripts/build-windows.sh
  local prefix_root
  prefix_root="$(mktemp -d)"
  export WINEPREFIX="$prefix_root/prefix" WINEDEBUG=-all
  unset DISPLAY WAYLAND_DISPLAY
  mkdir "$WINEPREFIX"
  local status=0
  {
    wineserver -p &&
      wine cmd /c exit >/dev/null 2>&1 &&
      run_ctest build-windows/x86_64 -j"$jobs" &&
      run_ctest build-windows/i686 -j"$jobs" &&
      check_windows_gone_reader &&
      scripts/compare-windows-reports.sh "$build_dir" | tee "$prefix_root/compare.out" &&
      scripts/compare-windows-scans.sh "$build_dir" &&
      step_note "$(tail -n 1 "$prefix_root/compare.out")"
  } || status=$?
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix_root"
  unset WINEPREFIX
  return "$status"
}

# A Linux pipe whose reader has gone, under Wine: the write fails with a code of its own there
# (ERROR_PIPE_NOT_CONNECTED), and the run still ends quietly with status 2. The reader is gone
# before the program starts.
check_windows_gone_reader() {
  local program work status
  for program in build-windows/x86_64/tarvil.exe build-windows/i686/tarvil32.exe \
    build-windows/x86_64/tarvil-scan.exe; do
    work="$(mktemp -d)"
    {
      sleep 1
      status=0
      wine "$program" tests/fixtures/hello64.exe 2>"$work/stderr" || status=$?
      echo "$status" >"$work/status"
    } | true
    if [ "$(cat "$work/status")" != 2 ] || [ -s "$work/stderr" ]; then
      echo "$program with a gone reader: status $(cat "$work/status"), messages:" >&2
      cat "$work/stderr" >&2
      rm -rf "$work"
      return 1
    fi
    rm -rf "$work"
  done
  echo "The Windows programs end quietly with status 2 when their reader has gone."
}

# The release packages (scripts/package.sh: built, and refused on any lintian tag). The .deb
# holds the programs, which start from where it puts them, one manual page for tarvil and
# tarvil32 and one for tarvil-scan; the .zip holds the Windows programs, stripped, each with its
# version block and manifest, beside the licence, the runtime notices and the README.
check_packages() {
  scripts/package.sh
  local version stage
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build-package/linux/CMakeCache.txt)"
  stage="$(mktemp -d)"
  dpkg-deb -x "dist/tarvil_${version}_$(dpkg --print-architecture).deb" "$stage"
  local program status
  for program in tarvil tarvil32; do
    status=0
    "$stage/usr/bin/$program" >/dev/null || status=$?
    if [ "$status" -ne 1 ]; then
      echo "The packaged $program did not print its usage (exit status $status)." >&2
      rm -rf "$stage"
      return 1
    fi
    zcat "$stage/usr/share/man/man1/$program.1.gz" | grep -q '^\.TH TARVIL 1'
  done
  "$stage/usr/bin/tarvil-scan" --version | grep -q '^tarvil-scan (tarvil) '
  zcat "$stage/usr/share/man/man1/tarvil-scan.1.gz" | grep -q '^\.TH TARVIL-SCAN 1'
  cmp scan/tarvil-scan.schema.json "$stage/usr/share/tarvil/tarvil-scan.schema.json"
  # The Python module from its package, in Debian's Python, against the packaged tarvil-scan.
  dpkg-deb -x "dist/python3-tarvil_${version}_$(dpkg --print-architecture).deb" "$stage"
  PYTHONPATH="$stage/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import json, subprocess, sys, tarvil
line = subprocess.run([sys.argv[1], sys.argv[2]], check=True, capture_output=True).stdout
assert tarvil.__version__ == sys.argv[3], tarvil.__version__
assert tarvil.scan(sys.argv[2]) == json.loads(line)
assert tarvil.__file__.startswith(sys.argv[4]), tarvil.__file__
' "$stage/usr/bin/tarvil-scan" tests/fixtures/hello64.exe "$version" "$stage/usr/lib/python3/dist-packages/"
  local zip="dist/tarvil-${version}-windows.zip" name="tarvil-${version}-windows"
  mkdir "$stage/zip"
  (cd "$stage/zip" && cmake -E tar xf "$TARVIL_ROOT/$zip")
  (cd "$stage/zip" && find . -type f | sort)
  local file
  for file in tarvil.exe tarvil32.exe tarvil-scan.exe tarvil-scan.schema.json LICENSE.txt \
    NOTICES.txt README-Windows.txt; do
    [ -s "$stage/zip/$name/$file" ] || {
      echo "$zip holds no $name/$file." >&2
      return 1
    }
  done
  # The version block's four numbers: the project() version, with a 0 for a missing fourth one.
  local file_version="$version"
  if [ "$(tr -cd . <<<"$version" | wc -c)" -eq 2 ]; then
    file_version="$version.0"
  fi
  for program in tarvil.exe tarvil32.exe tarvil-scan.exe; do
    if x86_64-w64-mingw32-objdump -h "$stage/zip/$name/$program" | grep -q '\.debug'; then
      echo "$program in $zip is not stripped." >&2
      return 1
    fi
    # The Linux program reads the Windows one: its own version, its version block and manifest.
    "$stage/usr/bin/tarvil" "$stage/zip/$name/$program" >"$stage/report"
    if ! grep -qxF " File Version: $file_version " "$stage/report" ||
      ! grep -qxF " Product Version: $file_version " "$stage/report" ||
      ! grep -A1 -xF ' Types: 24 ' "$stage/report" | grep -qxF ' Name: 1 '; then
      echo "The report of $program shows no version $file_version or no manifest:" >&2
      cat "$stage/report" >&2
      return 1
    fi
    echo "$program: File Version $file_version, a manifest," \
      "$(stat -c %s "$stage/zip/$name/$program") bytes"
  done
  rm -rf "$stage"
  step_note "$(cd dist && ls "tarvil_${version}"_*.deb "python3-tarvil_${version}"_*.deb "$name.zip" |
    paste -sd ' ')"
}

# Two package builds of one commit give the same bytes: the second one in other directories.
check_reproducible_packages() {
  local second
  second="$(mktemp -d)"
  TARVIL_PACKAGE_BUILD_DIR="$second/build" TARVIL_DIST_DIR="$second/dist" scripts/package.sh
  local package
  for package in dist/*.deb dist/*.zip; do
    cmp "$package" "$second/dist/$(basename "$package")"
    echo "Built twice, the same bytes: $package ($(sha256sum <"$package" | cut -c1-16)...)"
  done
  rm -rf "$second"
  step_note "the .deb and the .zip: the same bytes"
}

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer, both programs
# (the end-to-end tests then start the sanitized programs).
build_sanitized() {
  cmake -S . -B "$sanitize_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIL_SANITIZE=ON
  cmake --build "$sanitize_dir" -j"$jobs"
}

run_sanitized_tests() {
  run_ctest "$sanitize_dir" -j"$jobs"
}

# Runs one malformed file through one program in one output form, in `work`, within `limit`
# seconds. Prints nothing when the run ended with status 0 in time, no sanitizer spoke and the
# report file (for txt and html) was written; otherwise prints why.
check_malformed_run() {
  local program="$1" file="$2" form="$3" work="$4" limit="$5"
  local arguments=("$file")
  case "$form" in
    txt) arguments+=(-o txt) ;;
    html) arguments+=(-o html) ;;
  esac
  local status=0
  (cd "$work" && timeout -k 2 "$limit" "$program" "${arguments[@]}" >"$work/stdout" \
    2>"$work/stderr") || status=$?
  local name
  name="$program $(basename "$file") ($form)"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "$name: did not finish within $limit s"
  elif [ "$status" -ne 0 ]; then
    echo "$name: exit status $status"
  fi
  if grep -qE 'Sanitizer|runtime error:' "$work/stderr"; then
    echo "$name: sanitizer report:"
    sed 's/^/    /' "$work/stderr" | head -40
  fi
  if [ "$form" != console ] && ! [ -s "$work/$(basename "$file").$form" ]; then
    echo "$name: wrote no $(basename "$file").$form"
  fi
  rm -f "$work"/*
}

# Every file of the malformed corpus, in every output form, through the release programs
# within 5 s each and through the sanitized programs with no sanitizer report. The largest
# reports the format allows (65535 sections, an import list up to its text cap) take 1 to 2 s
# in the release programs and three to four times that under the sanitizers, so the sanitized
# runs get 20 s: enough to tell a hang, not a measure of speed.
check_malformed_corpus() {
  if [ -z "$malformed_dir" ]; then
    skip_step "no malformed corpus"
  fi
  local work failures=0 count=0
  work="$(mktemp -d)"
  local program limit file form problem
  for program in "$build_dir/tarvil" "$build_dir/tarvil32" "$sanitize_dir/tarvil" \
    "$sanitize_dir/tarvil32"; do
    if [ ! -x "$program" ]; then
      echo "$program was not built: the malformed corpus runs without it."
      continue
    fi
    limit=5
    if [ "$(dirname "$program")" = "$sanitize_dir" ]; then
      limit=20
    fi
    for file in "$malformed_dir"/*; do
      [ -f "$file" ] || continue
      for form in console txt html; do
        problem="$(check_malformed_run "$program" "$file" "$form" "$work" "$limit")"
        count=$((count + 1))
        if [ -n "$problem" ]; then
          echo "$problem"
          failures=$((failures + 1))
        fi
      done
    done
  done
  rm -rf "$work"
  echo "$count runs over $malformed_dir, $failures failed."
  step_note "$count runs, $failures failed"
  [ "$failures" -eq 0 ]
}

# Every fixture, malformed corpus file and hostile image of bench/worst_case.sh through the
# release and the sanitized tarvil-scan, named in one list: status 0, one object per file, every
# line within the default object bound (16 MiB with its line end) and valid against the schema,
# no sanitizer report.
check_scan_corpus() {
  local work program status
  work="$(mktemp -d)"
  mkdir "$work/files"
  cp tests/fixtures/*.exe tests/fixtures/*.dll "$work/files/"
  if [ -n "$malformed_dir" ]; then
    cp "$malformed_dir"/* "$work/files/"
  fi
  # The table of worst_case.sh, read as bash reads it (its titles hold quoted quotes); a kind
  # comes more than once with other counts, so each image is named by its row.
  local cases row kind count number=0
  eval "$(sed -n '/^cases=(/,/^)/p' bench/worst_case.sh)"
  for row in "${cases[@]}"; do
    IFS='|' read -r _ kind count _ <<<"$row"
    number=$((number + 1))
    "$build_dir/bench/make_image" "$kind" "$count" "$work/files/hostile-$number-$kind.exe"
  done
  find "$work/files" -type f | sort >"$work/list"
  local options
  for program in "$build_dir/tarvil-scan" "$sanitize_dir/tarvil-scan"; do
    status=0
    # The sanitized run adds the fuzzy hashes, so that their consumers run under the sanitizers.
    options=()
    [ "$program" = "$sanitize_dir/tarvil-scan" ] && options=(--fuzzy)
    timeout -k 5 600 "$program" "${options[@]}" --files-from "$work/list" >"$work/out" \
      2>"$work/err" || status=$?
    if [ "$status" -ne 0 ] || [ -s "$work/err" ] ||
      [ "$(wc -l <"$work/out")" -ne "$(wc -l <"$work/list")" ]; then
      echo "$program: status $status, $(wc -l <"$work/out") objects of $(wc -l <"$work/list")" >&2
      head -20 "$work/err" >&2
      rm -rf "$work"
      return 1
    fi
    if ! LC_ALL=C awk 'length($0) + 1 > 16777216 { print FILENAME ": line " NR ": " length($0) + 1 " bytes"; bad = 1 } END { exit bad }' \
      "$work/out" >&2; then
      echo "$program: an object is larger than the bound" >&2
      rm -rf "$work"
      return 1
    fi
    # The hostile images' objects run to 16 MiB each, and the checker reads some 1.5 MB a second
    # and holds about six times the object it reads: each object is checked on its own, up to six
    # at a time.
    rm -rf "$work/objects"
    mkdir "$work/objects"
    split -l 1 -a 4 "$work/out" "$work/objects/"
    if ! find "$work/objects" -type f -print0 | sort -z |
      xargs -0 -n 1 -P "$((jobs < 6 ? jobs : 6))" /usr/bin/python3 \
        tests/support/check_scan_output.py scan/tarvil-scan.schema.json; then
      echo "$program: an object is not valid against the schema" >&2
      rm -rf "$work"
      return 1
    fi
    echo "$program: one valid object for each of $(wc -l <"$work/list") files"
  done
  step_note "$(wc -l <"$work/list") files, one valid object each, release and sanitized"
  rm -rf "$work"
}

# The README's run across machines: three hosts made here (network namespaces with sshd), GNU
# parallel over ssh, one host stopped in the middle; the objects equal one local scan's. Only root
# can make the hosts.
check_across_hosts() {
  local status=0
  scripts/check-across-hosts.sh "$build_dir" | tee "$build_dir/across-hosts.out" || status=$?
  if [ "$status" -eq 77 ]; then
    skip_step "not root: no hosts to make"
  fi
  [ "$status" -eq 0 ] || return "$status"
  step_note "$(tail -n 2 "$build_dir/across-hosts.out" | paste -sd ";" -)"
}

# Runs one fuzz target for `seconds` in a scratch folder; a finding keeps the folder.
fuzz_target() {
  local target="$1" seconds="$2"
  shift 2
  local work
  work="$(mktemp -d)"
  mkdir "$work/corpus"
  local status=0
  (cd "$work" && "$fuzz_dir/fuzz/$target" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=2048 -timeout=60 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$@") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$target found a fault (status $status); its input and corpus are kept in $work." >&2
    ls -l "$work" >&2
    return 1
  fi
  rm -rf "$work"
}

# A bounded libFuzzer run of the whole report, seeded with the committed corpus, the fixtures
# and the malformed corpus, then a shorter one of the readers in memory. New inputs go to a
# scratch corpus; any crash, leak, sanitizer report, run over 2 GiB or run over 60 s fails the
# step and leaves its input in the scratch folder. A few hundred bytes can declare 65535
# sections, and some 50 KiB of shared import tables fill the import text up to its cap; both
# reports of such a file take up to half a minute in this instrumented build, so the time
# limit sits well above that. Inputs are cut at 64 KiB: the long files of the malformed corpus
# run whole in the step before.
run_fuzzing() {
  cmake -S . -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTARVIL_FUZZ=ON
  cmake --build "$fuzz_dir" -j"$jobs" --target fuzz_report fuzz_image fuzz_scan
  local seeds=("$TARVIL_ROOT/fuzz/corpus" "$TARVIL_ROOT/tests/fixtures")
  if [ -n "$malformed_dir" ]; then
    seeds+=("$malformed_dir")
  fi
  fuzz_target fuzz_report "${TARVIL_FUZZ_SECONDS:-120}" "${seeds[@]}"
  fuzz_target fuzz_image "${TARVIL_FUZZ_IMAGE_SECONDS:-30}" "${seeds[@]}"
  fuzz_target fuzz_scan "${TARVIL_FUZZ_SCAN_SECONDS:-30}" "${seeds[@]}"
}

steps_begin "$TARVIL_ROOT/build-logs/test"
if [ -z "$malformed_dir" ]; then
  echo "No malformed corpus (../shared/corpus/malformed, or set TARVIL_MALFORMED_CORPUS=DIR):" \
    "its step and the corpus tests are skipped."
else
  echo "Malformed corpus: $malformed_dir" \
    "($(find "$malformed_dir" -maxdepth 1 -type f | wc -l) files)."
fi
run_step --required "Debian packages" install_packages
run_step "Release build of tarvil and tarvil32" build_release
run_step "Tests" run_tests
run_step "Python module: pytest" run_python_tests
run_step "Install rules" check_install
run_step "Formatting" check_formatting
run_step "Include direction" check_includes
run_step "Benchmark programs" check_benchmarks
run_step "Windows programs: build, tests and reports under Wine" run_windows
run_step "Release packages" check_packages
run_step "Release packages are reproducible" check_reproducible_packages
run_step "Sanitizer build of tarvil and tarvil32" build_sanitized
run_step "Tests under the sanitizers" run_sanitized_tests
run_step "Malformed corpus through release and sanitized programs" check_malformed_corpus
run_step "Fixtures, corpus and hostile images through tarvil-scan" check_scan_corpus
run_step "tarvil-scan and the module across three hosts, one stopped" check_across_hosts
run_step "Bounded fuzzing of the whole report and of the readers" run_fuzzing
steps_end
