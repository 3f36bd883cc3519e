#!/usr/bin/env bash
# Checks that every include of the product folders goes the one way the layers run:
#
#   platform  <  pe  <  job/contract  <  image, filefacts, resources, report, signing  <  job, scan
#   <  app
#
# and that system headers (<name.h>, <sys/...>) appear only in platform/posix and platform/win32,
# <windows.h> only in platform/win32, RapidJSON's (<rapidjson/...>) only in scan/, libcrypto's
# (<openssl/...>) only in signing/ and platform/posix, and the fuzzy hash libraries' (<fuzzy.h>,
# <tlsh.h>: the same on every system) only in filefacts/. It also checks that every src: pattern of the fuzz build's coverage ignore list
# (fuzz/coverage_ignorelist.txt) still matches a file of those folders. It counts nothing. Prints
# each wrong include or stale pattern and ends with status 1 when there is one.
#
# Usage: scripts/check-includes.sh [root]   (default: the repository)
#        scripts/check-includes.sh --self-test   (shows that wrong includes and a stale pattern
#                                                 fail)
set -euo pipefail

# The folders a source folder may include from (the shared platform headers include no
# implementation folder, and one implementation never includes the other).
allowed_targets() {
  case "$1" in
    platform/posix) echo "platform platform/posix" ;;
    platform/win32) echo "platform platform/win32" ;;
    platform) echo "platform" ;;
    pe) echo "pe platform" ;;
    job/contract) echo "job/contract platform" ;;
    image | filefacts | resources | report | signing) echo "$1 job/contract pe platform" ;;
    job) echo "job job/contract image filefacts resources report pe platform" ;;
    scan) echo "scan job/contract image filefacts resources report signing pe platform" ;;
    app) echo "app job scan job/contract image filefacts resources report signing pe platform" ;;
  esac
}

# The layer folder a path lies in: the deepest of the known folders that holds it.
layer_of() {
  local path="$1" folder
  for folder in platform/posix platform/win32 job/contract platform pe job image filefacts \
    resources report signing scan app; do
    if [[ "$path" == "$folder"/* ]]; then
      echo "$folder"
      return
    fi
  done
  echo "outside"
}

# The source files of the product folders under `root`.
product_files() {
  find "$1/platform" "$1/pe" "$1/job" "$1/image" "$1/filefacts" "$1/resources" "$1/report" \
    "$1/signing" "$1/scan" "$1/app" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort
}

# A src: pattern that matches no file (left behind when its file moved) would silently let that
# code be instrumented again; the patterns are globs over the compiler's absolute paths.
check_ignore_list() {
  local root="$1" list="$1/fuzz/coverage_ignorelist.txt" failures=0 line pattern file matched
  [[ -f "$list" ]] || return 0
  local -a files
  mapfile -t files < <(product_files "$root")
  while IFS= read -r line; do
    [[ "$line" == src:* ]] || continue
    pattern="${line#src:}"
    matched=0
    for file in "${files[@]}"; do
      # shellcheck disable=SC2053  # the pattern is a glob on purpose
      if [[ "$file" == $pattern ]]; then
        matched=1
        break
      fi
    done
    if ((matched == 0)); then
      echo "fuzz/coverage_ignorelist.txt: $line matches no file"
      failures=$((failures + 1))
    fi
  done <"$list"
  return $((failures > 0))
}

check_tree() {
  local root="$1" failures=0 file folder include target line
  while IFS= read -r file; do
    folder=$(layer_of "${file#"$root"/}")
    [[ "$folder" == outside ]] && continue
    while IFS= read -r line; do
      if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        include="${BASH_REMATCH[1]}"
        target=$(layer_of "$include")
        if [[ " $(allowed_targets "$folder") " != *" $target "* ]]; then
          echo "${file#"$root"/}: includes $include ($folder may not include $target)"
          failures=$((failures + 1))
        fi
      elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
        include="${BASH_REMATCH[1]}"
        if [[ "$include" == rapidjson/* ]]; then
          if [[ "$folder" != scan ]]; then
            echo "${file#"$root"/}: includes RapidJSON's <$include> outside scan/"
            failures=$((failures + 1))
          fi
        elif [[ "$include" == fuzzy.h || "$include" == tlsh.h ]]; then
          if [[ "$folder" != filefacts ]]; then
            echo "${file#"$root"/}: includes the fuzzy hash library's <$include> outside filefacts/"
            failures=$((failures + 1))
          fi
        elif [[ "$include" == openssl/* && "$folder" == signing ]]; then
          :
        elif [[ "$include" == *.h || "$include" == */* ]]; then
          if [[ "$folder" != platform/posix && "$folder" != platform/win32 ]]; then
            echo "${file#"$root"/}: includes the system header <$include> outside platform/"
            failures=$((failures + 1))
          elif [[ "${include,,}" == windows.h && "$folder" != platform/win32 ]]; then
            echo "${file#"$root"/}: includes <$include> outside platform/win32"
            failures=$((failures + 1))
          fi
        fi
      fi
    done <"$file"
  done < <(product_files "$root")
  if ((failures > 0)); then
    echo "$failures include(s) against the direction of the layers." >&2
  else
    echo "Every include follows the direction of the layers."
  fi
  if ! check_ignore_list "$root"; then
    echo "The coverage ignore list names files that are not there." >&2
    return 1
  fi
  ((failures == 0))
}

# Plants wrong includes in a copy of the tree (a dumper including the job, the scan including
# the job beside it, RapidJSON outside scan/) and expects the check to refuse each.
self_test() {
  local root copy status=0 expected
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  copy=$(mktemp -d)
  cp -r "$root/platform" "$root/pe" "$root/job" "$root/image" "$root/filefacts" \
    "$root/resources" "$root/report" "$root/scan" "$root/app" "$copy/"
  echo '#include "job/report_job.h"' >>"$copy/image/header_dumper.cpp"
  echo '#include "job/report_job.h"' >>"$copy/scan/scan_batch.cpp"
  echo '#include <rapidjson/writer.h>' >>"$copy/report/base_name.cpp"
  echo '#include <openssl/evp.h>' >>"$copy/scan/json_writer.cpp"
  check_tree "$copy" >"$copy/output" 2>&1 || status=$?
  for expected in 'image/header_dumper.cpp: includes job/report_job.h' \
    'scan/scan_batch.cpp: includes job/report_job.h' \
    "report/base_name.cpp: includes RapidJSON's <rapidjson/writer.h> outside scan/" \
    'scan/json_writer.cpp: includes the system header <openssl/evp.h> outside platform/'; do
    if ((status == 0)) || ! grep -qF "$expected" "$copy/output"; then
      echo "The check did not refuse a planted include ($expected):" >&2
      cat "$copy/output" >&2
      rm -rf "$copy"
      return 1
    fi
  done
  rm -rf "$copy"
  echo "The check refuses wrong-way includes (image/ or scan/ including job/, RapidJSON in report/, libcrypto in scan/)."
  self_test_ignore_list "$root"
}

# Plants a pattern that matches no file in a copy of the coverage ignore list and expects the
# check to refuse it.
self_test_ignore_list() {
  local root="$1" copy status=0
  copy=$(mktemp -d)
  cp -r "$root/platform" "$root/pe" "$root/job" "$root/image" "$root/filefacts" \
    "$root/resources" "$root/report" "$root/scan" "$root/app" "$copy/"
  mkdir "$copy/fuzz"
  cp "$root/fuzz/coverage_ignorelist.txt" "$copy/fuzz/"
  echo 'src:*/job/text_format.cpp' >>"$copy/fuzz/coverage_ignorelist.txt"
  check_tree "$copy" >"$copy/output" 2>&1 || status=$?
  if ((status == 0)) || ! grep -qF 'src:*/job/text_format.cpp matches no file' "$copy/output"; then
    echo "The check accepted a coverage pattern that matches no file:" >&2
    cat "$copy/output" >&2
    rm -rf "$copy"
    return 1
  fi
  rm -rf "$copy"
  echo "The check refuses a coverage pattern that matches no file (src:*/job/text_format.cpp)."
}

if [[ "${1:-}" == --self-test ]]; then
  self_test
else
  check_tree "${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
fi
