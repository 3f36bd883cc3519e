# Shared by the timing scripts of bench/: a clock for one run, medians, ratios and verdicts, and
# the corpus they time.

# The clock is bash's own (microseconds, whatever the locale's decimal mark): a `date` process
# on each side would add a process start to every measure.
seconds_of() {
  local start end
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null 2>&1 || true
  end=${EPOCHREALTIME/[.,]/}
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.5f", (e - s) / 1e6 }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
at_most() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "meets" : "MISSES") }'; }
at_least() { awk -v r="$1" -v g="$2" 'BEGIN { print (r >= g ? "meets" : "MISSES") }'; }
below() { awk -v r="$1" -v g="$2" 'BEGIN { print (r < g ? "meets" : "MISSES") }'; }

# Fills the new folder $1 with the corpus the sequential runs are timed on: the fixtures, the
# malformed corpus and images of 1, 10 and 100 MiB made by the make_image program $2.
build_corpus() {
  local corpus="$1" make_image="$2" megabytes
  local malformed="$TARVIL_ROOT/../shared/corpus/malformed"
  mkdir "$corpus"
  cp "$TARVIL_ROOT"/tests/fixtures/*.exe "$TARVIL_ROOT"/tests/fixtures/*.dll "$corpus/"
  if [[ -d "$malformed" ]]; then
    cp "$malformed"/* "$corpus/"
  else
    echo "   (no malformed corpus at $malformed: the fixtures and the large images only)"
  fi
  for megabytes in 1 10 100; do
    "$make_image" padded "$megabytes" "$corpus/padded-${megabytes}MiB.exe"
  done
}
