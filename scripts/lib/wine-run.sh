#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest and the test script: Wine's own diagnostics off,
# the prefix that the caller chose in WINEPREFIX (the test script makes one per run).
# On a loaded machine Wine now and then fails to start a program at all ("Application could not
# be started ... ShellExecuteEx failed", on standard output or standard error), before any of the
# program runs: such a start is tried once more, and said so on standard error (unless
# TARVIL_WINE_RUN_QUIET=1, for a caller that compares the program's standard error). A program
# that ran and failed is never run again.
export WINEDEBUG=${WINEDEBUG:--all}
output="$(mktemp)"
errors="$(mktemp)"
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2; do
  status=0
  wine "$@" >"$output" 2>"$errors" || status=$?
  cat "$output"
  cat "$errors" >&2
  if [[ "$status" -eq 0 || "$attempt" -eq 2 ]] ||
    ! grep -q "^Application could not be started" "$output" "$errors"; then
    exit "$status"
  fi
  if [[ "${TARVIL_WINE_RUN_QUIET:-}" != 1 ]]; then
    echo "wine-run.sh: Wine could not start $1; starting it once more." >&2
  fi
  sleep 1
done
