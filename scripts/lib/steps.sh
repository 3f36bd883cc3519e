# The steps of a long script: each step's output goes to a log file of its own, and the console
# gets one line per step (its result, its time and a short note), the tail of the log of a step
# that failed, and a closing count. A step that runs longer than two minutes shows a line every
# two minutes with its time so far and the last line of its log, so that a long step is seen to
# go on; its result line then names it again. A step is a shell function; it runs in a subshell with
# `set -euo pipefail`, so its first failing command fails it. Exit status 77 (skip_step) marks a
# step that had nothing to do here.
#
#   steps_begin LOG_DIR
#   run_step [--required] "Title" function [arguments...]   (--required: stop if it fails)
#   steps_end                       (the closing line; status 1 when a step failed)

steps_begin() {
  TARVIL_STEPS_LOG_DIR="$1"
  rm -rf "$TARVIL_STEPS_LOG_DIR"
  mkdir -p "$TARVIL_STEPS_LOG_DIR"
  TARVIL_STEPS_NUMBER=0 TARVIL_STEPS_PASSED=0 TARVIL_STEPS_FAILED=0 TARVIL_STEPS_SKIPPED=0
  TARVIL_STEPS_STOPPED=""
  TARVIL_STEPS_STARTED=$SECONDS
  # The ctest runs of the steps add their counts here: one line "passed failed skipped" each.
  export TARVIL_CTEST_TOTALS="$TARVIL_STEPS_LOG_DIR/ctest-totals"
  : >"$TARVIL_CTEST_TOTALS"
  echo "Each step's output is in ${TARVIL_STEPS_LOG_DIR#"$TARVIL_ROOT"/}/."
}

# "12 s" or "3 min 05 s".
format_duration() {
  local seconds="$1"
  if ((seconds < 60)); then
    echo "$seconds s"
  else
    printf '%d min %02d s\n' $((seconds / 60)) $((seconds % 60))
  fi
}

# A short text that the step's line shows after its time (the counts of a test run, a reason).
step_note() {
  echo "$*" >>"$TARVIL_STEP_NOTE"
}

# Ends the step as skipped, with the reason as its note.
skip_step() {
  step_note "$*"
  exit 77
}

run_step() {
  local required=no
  if [[ "$1" == --required ]]; then
    required=yes
    shift
  fi
  local title="$1"
  shift
  TARVIL_STEPS_NUMBER=$((TARVIL_STEPS_NUMBER + 1))
  if [[ -n "$TARVIL_STEPS_STOPPED" ]]; then
    printf '%2d %-58s not run\n' "$TARVIL_STEPS_NUMBER" "$title"
    return 0
  fi
  local slug log
  slug=$(tr -cs 'A-Za-z0-9' '-' <<<"$title" | tr 'A-Z' 'a-z' | sed 's/^-//; s/-$//' | cut -c1-48)
  log="$TARVIL_STEPS_LOG_DIR/$(printf '%02d' "$TARVIL_STEPS_NUMBER")-$slug.log"
  export TARVIL_STEP_NOTE="$log.note"
  : >"$TARVIL_STEP_NOTE"
  printf '%2d %-58s ' "$TARVIL_STEPS_NUMBER" "$title"
  local started=$SECONDS status errexit=
  # Run without errexit around it: in a `||` list bash would ignore the step's own `set -e`.
  [[ $- == *e* ]] && errexit=yes
  set +e
  (
    set -euo pipefail
    "$@"
  ) </dev/null >"$log" 2>&1 &
  local step_pid=$! progress_lines=0
  while kill -0 "$step_pid" 2>/dev/null; do
    sleep 1
    if (((SECONDS - started) >= 120 * (progress_lines + 1))); then
      ((progress_lines == 0)) && echo
      progress_lines=$((progress_lines + 1))
      printf '     ... %s: %s\n' "$(format_duration $((SECONDS - started)))" \
        "$(tail -n 1 "$log" | tr -cd '[:print:]' | cut -c1-100)"
    fi
  done
  wait "$step_pid"
  status=$?
  [[ -n "$errexit" ]] && set -e
  if ((progress_lines > 0)); then
    printf '%2d %-58s ' "$TARVIL_STEPS_NUMBER" "$title"
  fi
  local result
  case "$status" in
    0)
      result=passed
      TARVIL_STEPS_PASSED=$((TARVIL_STEPS_PASSED + 1))
      ;;
    77)
      result=skipped
      TARVIL_STEPS_SKIPPED=$((TARVIL_STEPS_SKIPPED + 1))
      ;;
    *)
      result=FAILED
      TARVIL_STEPS_FAILED=$((TARVIL_STEPS_FAILED + 1))
      ;;
  esac
  local note
  note=$(paste -sd ';' "$TARVIL_STEP_NOTE" | sed 's/;/; /g')
  printf '%-7s %10s%s\n' "$result" "$(format_duration $((SECONDS - started)))" "${note:+   $note}"
  if [[ "$result" == FAILED ]]; then
    echo "   status $status; the last lines of ${log#"$TARVIL_ROOT"/}:"
    tail -n 40 "$log" | sed 's/^/   | /'
    if [[ "$required" == yes ]]; then
      TARVIL_STEPS_STOPPED="$title"
    fi
  fi
  return 0
}

# Runs ctest in a build directory, keeps its counts for the closing line and notes them. A build
# directory without tests fails: a step that means to run tests must run some.
run_ctest() {
  local build_dir="$1"
  shift
  local status=0
  ctest --test-dir "$build_dir" --output-on-failure --no-tests=error "$@" |
    tee "$build_dir/ctest.out" || status=$?
  local total failed skipped
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$build_dir/ctest.out" | tail -1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$build_dir/ctest.out" | tail -1)
  skipped=$(grep -c '(Skipped)$' "$build_dir/ctest.out" || true)
  if [[ -n "$total" ]]; then
    echo "$((total - failed - skipped)) $failed $skipped" >>"$TARVIL_CTEST_TOTALS"
    step_note "${build_dir#"$TARVIL_ROOT"/}: $total tests, $failed failed, $skipped skipped"
  fi
  return "$status"
}

steps_end() {
  local passed=0 failed=0 skipped=0 line
  while read -r -a line; do
    passed=$((passed + line[0]))
    failed=$((failed + line[1]))
    skipped=$((skipped + line[2]))
  done <"$TARVIL_CTEST_TOTALS"
  local summary="$TARVIL_STEPS_PASSED passed, $TARVIL_STEPS_FAILED failed"
  if ((TARVIL_STEPS_SKIPPED > 0)); then
    summary+=", $TARVIL_STEPS_SKIPPED skipped"
  fi
  if [[ -n "$TARVIL_STEPS_STOPPED" ]]; then
    summary+=" (stopped after \"$TARVIL_STEPS_STOPPED\")"
  fi
  if [[ -s "$TARVIL_CTEST_TOTALS" ]]; then
    summary+="; ctest: $passed passed, $failed failed, $skipped skipped"
  fi
  echo
  echo "$summary; $(format_duration $((SECONDS - TARVIL_STEPS_STARTED))) in all"
  [[ "$TARVIL_STEPS_FAILED" -eq 0 ]]
}
