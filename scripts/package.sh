#!/usr/bin/env bash
# Builds the release packages into dist/: the Debian package of tarvil and tarvil32 (CPack, from
# a clean Release build in build-package/), checked with lintian, and the Windows .zip when
# scripts/build-windows.sh has built both .exe files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir="$TARVIL_ROOT/build-package"
dist_dir="$TARVIL_ROOT/dist"
windows_64="$TARVIL_ROOT/build-windows/x86_64/tarvil.exe"
windows_32="$TARVIL_ROOT/build-windows/i686/tarvil32.exe"

# dpkg-dev brings dpkg-buildflags and dpkg-shlibdeps (the package's dependencies); CPack finds
# the programs among the installed files with file.
install_packages() {
  require_packages cmake make g++ g++-multilib dpkg-dev file lintian
}

# A clean build with all of Debian's hardening flags, immediate binding included, as the programs
# are meant for hostile input (CMake reads no CPPFLAGS, so they join CXXFLAGS). The package needs
# both programs, so a toolchain without -m32 stops here.
build_release() {
  rm -rf "$build_dir"
  local CPPFLAGS CXXFLAGS LDFLAGS
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)"
  CXXFLAGS="$CPPFLAGS $(dpkg-buildflags --get CXXFLAGS)"
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
  CXXFLAGS="$CXXFLAGS" LDFLAGS="$LDFLAGS" cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DTARVIL_TESTS=OFF -DTARVIL_BUILD_32=ON
  cmake --build "$build_dir" -j"$TARVIL_JOBS"
  if [ ! -x "$build_dir/tarvil32" ]; then
    echo "tarvil32 was not built, and the package holds both programs." >&2
    exit 1
  fi
}

# The version as the project() line gives it; nothing here spells it out.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt"
}

build_deb() {
  mkdir -p "$dist_dir"
  (cd "$build_dir" && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$dist_dir")
  deb="$dist_dir/tarvil_${version}_$(dpkg --print-architecture).deb"
  if [ ! -f "$deb" ]; then
    echo "CPack did not write $deb." >&2
    exit 1
  fi
  echo "Written: $deb"
}

# Lintian's errors stop the release; its warnings are printed for a look.
check_deb() {
  lintian --fail-on error "$deb"
  echo "lintian found no error in $deb"
}

build_zip() {
  local missing=()
  local program
  for program in "$windows_64" "$windows_32"; do
    if [ ! -f "$program" ]; then
      missing+=("${program#"$TARVIL_ROOT"/}")
    fi
  done
  if [ "${#missing[@]}" -ne 0 ]; then
    echo "The Windows .zip was skipped: scripts/build-windows.sh has not built"
    printf '  %s\n' "${missing[@]}"
    return 0
  fi
  local name="tarvil-${version}-windows"
  local stage="$build_dir/windows"
  rm -rf "$stage"
  mkdir -p "$stage/$name"
  cp "$windows_64" "$windows_32" "$stage/$name/"
  # Windows line ends, so that every editor there shows the lines apart.
  sed 's/$/\r/' packaging/README-Windows.txt >"$stage/$name/README-Windows.txt"
  rm -f "$dist_dir/$name.zip"
  (cd "$stage" && cmake -E tar cf "$dist_dir/$name.zip" --format=zip "$name")
  echo "Written: $dist_dir/$name.zip"
}

run_step "Debian packages" install_packages
run_step "Release build (build-package/)" build_release
version="$(project_version)"
if [ -z "$version" ]; then
  echo "CMAKE_PROJECT_VERSION is missing from $build_dir/CMakeCache.txt." >&2
  exit 1
fi
run_step "Debian package" build_deb
run_step "lintian" check_deb
run_step "Windows .zip" build_zip
