#!/usr/bin/env bash
# Runs every fixture and every file of ../shared/corpus/malformed/ (and a copy of a fixture under
# a UTF-8 name, and a file that is not there) through tarvil-scan.exe under Wine and through the
# Linux build's tarvil-scan, from one list in one folder (with --fuzzy, so that the fuzzy hash
# libraries built for Windows are compared too), then walks the fixtures' folder with
# both, and compares: the exit status, standard error, and the objects line by line. What the
# file system tells differs by system and is left out of the comparison: the three times, the
# attributes and the streams go; every other member (what the file's bytes and its name decide)
# is compared, one that only one side writes included. In a walk the separators of the
# paths are made alike. Both outputs must pass the schema check too. Prints each difference;
# status 1 when there is one.
#
# Usage: scripts/compare-windows-scans.sh LINUX_BUILD_DIR
#   Needs build-windows/ from scripts/build-windows.sh and Wine with a prefix in WINEPREFIX.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$TARVIL_ROOT"

linux_build=$(realpath "${1:?usage: scripts/compare-windows-scans.sh LINUX_BUILD_DIR}")
linux="$linux_build/tarvil-scan"
windows="$TARVIL_ROOT/build-windows/x86_64/tarvil-scan.exe"
malformed_dir="$TARVIL_ROOT/../shared/corpus/malformed"
checker=(/usr/bin/python3 "$TARVIL_ROOT/tests/support/check_scan_output.py"
  "$TARVIL_ROOT/scan/tarvil-scan.schema.json")
export WINEDEBUG=${WINEDEBUG:--all}

# The same relative names on both sides: the files are copied into one folder and both programs
# start there.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fixtures" "$work/corpus"
cp tests/fixtures/*.exe tests/fixtures/*.dll "$work/fixtures/"
cp tests/fixtures/hello64.exe "$work/fixtures/h$(printf '\xc3\xa9')llo-$(printf '\xe2\x80\x93')64.exe"
if [[ -d "$malformed_dir" ]]; then
  cp "$malformed_dir"/* "$work/corpus/"
else
  echo "No malformed corpus at $malformed_dir: the fixtures alone are compared."
fi
(cd "$work" && find fixtures corpus -type f | sort && echo missing.exe) >"$work/list"

# Each object without the file system's facts, one a line; in a walk, with "/" for "\".
masked() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import json, sys
masked = ("creation_time", "last_access_time", "last_write_time", "attributes", "streams")
with open(sys.argv[1], "rb") as lines:
    for line in lines:
        value = json.loads(line)
        if not isinstance(value, dict):
            print(line)
            continue
        value = {key: member for key, member in value.items() if key not in masked}
        if sys.argv[2] == "walk" and isinstance(value.get("path"), str):
            value["path"] = value["path"].replace("\\", "/")
        print(json.dumps(value, sort_keys=True, ensure_ascii=False))
EOF
}

differences=0
compare() {
  local label="$1" form="$2"
  shift 2
  local side status
  for side in linux windows; do
    status=0
    if [[ "$side" == linux ]]; then
      (cd "$work" && timeout -k 5 600 "$linux" "$@" >"$side.out" 2>"$side.err") || status=$?
    else
      # A start that Wine fails before the program runs is tried once more.
      (cd "$work" && TARVIL_WINE_RUN_QUIET=1 timeout -k 5 600 \
        "$TARVIL_ROOT/scripts/lib/wine-run.sh" "$windows" "$@" >"$side.out" 2>"$side.err") ||
        status=$?
    fi
    echo "$status" >"$work/$side.status"
    if ! "${checker[@]}" "$work/$side.out" >"$work/$side.check"; then
      echo "$label: the $side output fails the schema check:"
      head -5 "$work/$side.check" | sed 's/^/    /'
      differences=$((differences + 1))
    fi
  done
  if ! cmp -s "$work/linux.status" "$work/windows.status"; then
    echo "$label: status $(cat "$work/windows.status") under Wine, $(cat "$work/linux.status") on Linux"
    differences=$((differences + 1))
  fi
  if ! cmp -s "$work/linux.err" "$work/windows.err"; then
    echo "$label: the messages differ"
    diff "$work/linux.err" "$work/windows.err" | head -5 | sed 's/^/    /'
    differences=$((differences + 1))
  fi
  if ! cmp -s <(masked "$work/linux.out" "$form") <(masked "$work/windows.out" "$form"); then
    echo "$label: the objects differ"
    diff <(masked "$work/linux.out" "$form") <(masked "$work/windows.out" "$form") | head -8 |
      cut -c1-300 | sed 's/^/    /'
    differences=$((differences + 1))
  fi
  echo "$label: $(wc -l <"$work/linux.out") objects compared"
}

compare "the list of $(wc -l <"$work/list") paths, with their fuzzy hashes" list -j 4 --fuzzy --files-from list
compare "the walk of fixtures/" walk fixtures
if ((differences > 0)); then
  echo "$differences differences between tarvil-scan.exe under Wine and tarvil-scan." >&2
  exit 1
fi
echo "tarvil-scan.exe under Wine gave the Linux build's objects and messages."
