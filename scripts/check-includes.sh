#!/usr/bin/env bash
# Checks that every include of the product folders goes the one way the layers run:
#
#   platform  <  pe  <  job/contract  <  image, filefacts, resources, report  <  job  <  app
#
# and that system headers (<name.h>, <sys/...>) appear only in platform/posix and platform/win32,
# <windows.h> only in platform/win32. It checks includes; it counts nothing. Prints each wrong
# include and ends with status 1 when there is one.
#
# Usage: scripts/check-includes.sh [root]   (default: the repository)
#        scripts/check-includes.sh --self-test   (shows that a wrong-way include fails)
set -euo pipefail

# The folders a source folder may include from (the shared platform headers include no
# implementation folder, and one implementation never includes the other).
allowed_targets() {
  case "$1" in
    platform/posix) echo "platform platform/posix" ;;
    platform/win32) echo "platform platform/win32" ;;
    platform) echo "platform" ;;
    pe) echo "pe platform" ;;
    job/contract) echo "job/contract pe platform" ;;
    image | filefacts | resources | report) echo "$1 job/contract pe platform" ;;
    job) echo "job job/contract image filefacts resources report pe platform" ;;
    app) echo "app job job/contract image filefacts resources report pe platform" ;;
  esac
}

# The layer folder a path lies in: the deepest of the known folders that holds it.
layer_of() {
  local path="$1" folder
  for folder in platform/posix platform/win32 job/contract platform pe job image filefacts \
    resources report app; do
    if [[ "$path" == "$folder"/* ]]; then
      echo "$folder"
      return
    fi
  done
  echo "outside"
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
        if [[ "$include" == *.h || "$include" == */* ]]; then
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
  done < <(find "$root/platform" "$root/pe" "$root/job" "$root/image" "$root/filefacts" \
    "$root/resources" "$root/report" "$root/app" -type f \( -name '*.h' -o -name '*.cpp' \) \
    2>/dev/null | sort)
  if ((failures > 0)); then
    echo "$failures include(s) against the direction of the layers." >&2
    return 1
  fi
  echo "Every include follows the direction of the layers."
}

# Plants a wrong-way include (a dumper including the job) in a copy of the tree and expects the
# check to refuse it.
self_test() {
  local root copy status=0
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  copy=$(mktemp -d)
  cp -r "$root/platform" "$root/pe" "$root/job" "$root/image" "$root/filefacts" \
    "$root/resources" "$root/report" "$root/app" "$copy/"
  echo '#include "job/report_job.h"' >>"$copy/image/header_dumper.cpp"
  check_tree "$copy" >"$copy/output" 2>&1 || status=$?
  if ((status == 0)) || ! grep -q 'image/header_dumper.cpp: includes job/report_job.h' \
    "$copy/output"; then
    echo "The check accepted a dumper that includes the job:" >&2
    cat "$copy/output" >&2
    rm -rf "$copy"
    return 1
  fi
  rm -rf "$copy"
  echo "The check refuses a wrong-way include (image/ including job/report_job.h)."
}

if [[ "${1:-}" == --self-test ]]; then
  self_test
else
  check_tree "${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
fi
