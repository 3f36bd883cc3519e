#!/usr/bin/env bash
# Runs every fixture and every file of the malformed corpus (TARVIL_MALFORMED_CORPUS, by default
# ../shared/corpus/malformed/ when it exists) through both Windows programs
# under Wine and through the Linux programs, in all three forms, and compares: the exit status,
# standard error, and the report on standard output, in the .txt and in the .html file. The lines
# that tell the file system's own facts differ by system and are left out of the comparison: the
# three time lines, the attribute checklist and the stream section. Each run must end within
# 120 s. Prints each difference; status 1 when there is one.
#
# Usage: scripts/compare-windows-reports.sh LINUX_BUILD_DIR
#   Needs build-windows/ from scripts/build-windows.sh and Wine with a prefix in WINEPREFIX.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$TARVIL_ROOT"

linux_build=$(realpath "${1:?usage: scripts/compare-windows-reports.sh LINUX_BUILD_DIR}")
malformed_dir="$TARVIL_MALFORMED_CORPUS"
export WINEDEBUG=${WINEDEBUG:--all}

pairs=("$linux_build/tarvil|$TARVIL_ROOT/build-windows/x86_64/tarvil.exe")
if [[ -x "$linux_build/tarvil32" ]]; then
  pairs+=("$linux_build/tarvil32|$TARVIL_ROOT/build-windows/i686/tarvil32.exe")
fi
files=("$TARVIL_ROOT"/tests/fixtures/*.exe "$TARVIL_ROOT"/tests/fixtures/*.dll)
if [[ -n "$malformed_dir" ]]; then
  files+=("$malformed_dir"/*)
else
  echo "No malformed corpus: the fixtures alone are compared."
fi

# The report as UTF-8 lines without the lines of the file system's own facts.
masked() {
  local file="$1" encoding="$2"
  [[ -f "$file" ]] || return 0
  if [[ "$encoding" == utf-16 ]]; then
    iconv -f UTF-16LE -t UTF-8 "$file"
  else
    cat "$file"
  fi | grep -avE '\[X\]|\[ \]|(Creation|Last Access|Last Write) Time:|Stream \(ADS\) Information:|No Stream Found\.|\([0-9]+ byte\.\)' || true
}

# One file through one pair of programs in the three forms; prints what differs.
compare_file() {
  local linux="$1" windows="$2" file="$3"
  local work name form
  work=$(mktemp -d)
  name=$(basename "$file")
  for form in console txt html; do
    local arguments=("$file")
    [[ "$form" == console ]] || arguments+=(-o "$form")
    for side in linux windows; do
      mkdir -p "$work/$side"
      local status=0
      if [[ "$side" == linux ]]; then
        (cd "$work/$side" && timeout -k 5 120 "$linux" "${arguments[@]}" >stdout 2>stderr) ||
          status=$?
      else
        # A start that Wine fails before the program runs is tried once more.
        (cd "$work/$side" && TARVIL_WINE_RUN_QUIET=1 timeout -k 5 120 \
          "$TARVIL_ROOT/scripts/lib/wine-run.sh" "$windows" "${arguments[@]}" >stdout \
          2>stderr) || status=$?
      fi
      echo "$status" >"$work/$side/status"
    done
    local label="$(basename "$windows") $name ($form)"
    if [[ "$(cat "$work/windows/status")" != 0 ]]; then
      echo "$label: status $(cat "$work/windows/status") under Wine"
    fi
    if ! cmp -s "$work/linux/status" "$work/windows/status"; then
      echo "$label: status $(cat "$work/windows/status"), on Linux $(cat "$work/linux/status")"
    fi
    if ! cmp -s "$work/linux/stderr" "$work/windows/stderr"; then
      echo "$label: the messages differ"
      diff "$work/linux/stderr" "$work/windows/stderr" | head -5 | sed 's/^/    /'
    fi
    local report=stdout encoding=utf-8
    if [[ "$form" != console ]]; then
      report="$name.$form"
      encoding=utf-16
      if [[ ! -s "$work/windows/$report" ]]; then
        echo "$label: no $report under Wine"
      fi
    fi
    if ! cmp -s <(masked "$work/linux/$report" "$encoding") \
      <(masked "$work/windows/$report" "$encoding"); then
      echo "$label: the reports differ"
      diff <(masked "$work/linux/$report" "$encoding") \
        <(masked "$work/windows/$report" "$encoding") | head -8 | sed 's/^/    /'
    fi
    rm -rf "$work/linux" "$work/windows"
  done
  rmdir "$work"
}
export -f compare_file masked

differences=$(for pair in "${pairs[@]}"; do
  IFS='|' read -r linux windows <<<"$pair"
  for file in "${files[@]}"; do printf '%s\0%s\0%s\0' "$linux" "$windows" "$file"; done
done | xargs -0 -n 3 -P "$TARVIL_JOBS" bash -c 'compare_file "$@"' _)
runs=$((${#pairs[@]} * ${#files[@]} * 3))
if [[ -n "$differences" ]]; then
  echo "$differences"
  echo "$(grep -c '^[^ ]' <<<"$differences") differences in $runs runs under Wine." >&2
  exit 1
fi
echo "All $runs runs under Wine gave the Linux build's reports and messages."
