#!/usr/bin/env bash
# Builds both programs and runs every check: the tests, the install rules and the formatting.
# Each check is one step function below; later checks are added as further steps.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$TARVIL_ROOT"

jobs="$(nproc)"
build_dir="$TARVIL_ROOT/build"

install_packages() {
  # llvm-readobj (llvm) cross-checks the header reports; clang-format checks the formatting.
  require_packages cmake g++ g++-multilib libgtest-dev llvm clang-format
}

build_release() {
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build_dir" -j"$jobs"
  if [ ! -x "$build_dir/tarvil32" ]; then
    echo "tarvil32 was not built: the end-to-end tests cover tarvil alone." >&2
  fi
}

run_tests() {
  ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
}

# Both programs install into bin/ under a staging root and start from there.
check_install() {
  local stage
  stage="$(mktemp -d)"
  DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr/local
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
  rm -rf "$stage"
}

check_formatting() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 --no-run-if-empty clang-format --dry-run -Werror
  echo "Formatting is clean."
}

run_step "Debian packages" install_packages
run_step "Release build of tarvil and tarvil32" build_release
run_step "Tests" run_tests
run_step "Install rules" check_install
run_step "Formatting" check_formatting
