#!/usr/bin/env bash
# Builds the release packages into dist/ from clean release builds in build-package/: the Debian
# package of tarvil, tarvil32 and tarvil-scan (CPack), refused on any lintian tag, and the Windows
# .zip of tarvil.exe, tarvil32.exe and tarvil-scan.exe (stripped) with the licence, the runtime
# notices and the README.
# Every time stamp is SOURCE_DATE_EPOCH, by default the time of the last commit, so two builds of
# one commit give the same bytes.
#
# Usage: scripts/package.sh [-DTARVIL_MAINTAINER="Name <address>"] [-DTARVIL_WEB_ADDRESS=URL]
#   The arguments (the release's settings, see the README) go to every configuration.
#   TARVIL_PACKAGE_BUILD_DIR and TARVIL_DIST_DIR choose other folders than build-package/, dist/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source "$TARVIL_ROOT/scripts/lib/steps.sh"
source "$TARVIL_ROOT/scripts/lib/notices.sh"
source "$TARVIL_ROOT/scripts/lib/build-openssl-mingw.sh"
cd "$TARVIL_ROOT"

build_root="${TARVIL_PACKAGE_BUILD_DIR:-$TARVIL_ROOT/build-package}"
dist_dir="${TARVIL_DIST_DIR:-$TARVIL_ROOT/dist}"
settings=("$@")
linux_dir="$build_root/linux"

# make runs the builds; git dates them; dpkg-dev brings dpkg-buildflags and dpkg-shlibdeps (the
# package's dependencies: libcrypto's package among them, for tarvil-scan's SHA digests, which
# libssl-dev builds against); CPack finds the programs among the installed files with file; the
# mingw-w64 compilers and binutils (windres, strip) make the Windows programs, and zip packs them.
install_packages() {
  require_packages cmake make git g++ g++-multilib rapidjson-dev libssl-dev dpkg-dev file lintian \
    g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 zip
}

# A clean build with all of Debian's hardening flags, immediate binding included, as the programs
# are meant for hostile input (CMake reads no CPPFLAGS, so they join CXXFLAGS). The package needs
# both programs, so a toolchain without -m32 stops here.
build_linux() {
  rm -rf "$linux_dir"
  local CPPFLAGS CXXFLAGS LDFLAGS
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)"
  # dpkg-buildflags maps the source folder away; the build folder (its generated headers, the
  # objects' own folder in the debugging data, which the build ID covers) goes the same way.
  CXXFLAGS="$CPPFLAGS $(dpkg-buildflags --get CXXFLAGS) -ffile-prefix-map=$linux_dir=build"
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
  CXXFLAGS="$CXXFLAGS" LDFLAGS="$LDFLAGS" cmake -S . -B "$linux_dir" -DCMAKE_BUILD_TYPE=Release \
    -DTARVIL_TESTS=OFF -DTARVIL_BUILD_32=ON "${settings[@]}"
  cmake --build "$linux_dir" -j"$TARVIL_JOBS"
  if [ ! -x "$linux_dir/tarvil32" ]; then
    echo "tarvil32 was not built, and the package holds both programs." >&2
    exit 1
  fi
}

build_deb() {
  mkdir -p "$dist_dir"
  (cd "$linux_dir" && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$dist_dir")
  local deb="$dist_dir/tarvil_${version}_$(dpkg --print-architecture).deb"
  if [ ! -f "$deb" ]; then
    echo "CPack did not write $deb." >&2
    exit 1
  fi
  echo "Written: $deb"
}

# Every tag lintian shows, down to the pedantic and experimental ones, stops the release: each
# tag the package still earns is overridden in packaging/lintian-overrides with its reason.
check_deb() {
  local deb="$dist_dir/tarvil_${version}_$(dpkg --print-architecture).deb"
  lintian -I -E --pedantic --fail-on error,warning,info,pedantic,experimental "$deb"
  echo "lintian -I -E --pedantic shows no tag for $deb"
}

# Each Windows program from a clean release build of its own, without the tests; tarvil-scan
# comes from the x86-64 build alone.
build_windows() {
  local arch programs libraries
  # tarvil-scan.exe's libcrypto, from the cache when it was built before.
  build_openssl_mingw
  for arch in x86_64 i686; do
    programs=(tarvil tarvil-scan)
    libraries=("${OPENSSL_MINGW_SETTINGS[@]}")
    if [ "$arch" = i686 ]; then
      programs=(tarvil32)
      libraries=()
    fi
    rm -rf "$build_root/windows-$arch"
    cmake -S . -B "$build_root/windows-$arch" -DCMAKE_BUILD_TYPE=Release -DTARVIL_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$TARVIL_ROOT/cmake/toolchain-mingw-$arch.cmake" "${libraries[@]}" \
      "${settings[@]}"
    cmake --build "$build_root/windows-$arch" -j"$TARVIL_JOBS" --target "${programs[@]}"
  done
}

# The programs stripped of their symbols and debugging sections (their resources stay), and the
# texts with Windows line ends, so that every editor there shows the lines apart.
build_zip() {
  local name="tarvil-${version}-windows"
  local stage="$build_root/zip"
  rm -rf "$stage"
  mkdir -p "$stage/$name" "$dist_dir"
  x86_64-w64-mingw32-strip -o "$stage/$name/tarvil.exe" "$build_root/windows-x86_64/tarvil.exe"
  i686-w64-mingw32-strip -o "$stage/$name/tarvil32.exe" "$build_root/windows-i686/tarvil32.exe"
  x86_64-w64-mingw32-strip -o "$stage/$name/tarvil-scan.exe" \
    "$build_root/windows-x86_64/tarvil-scan.exe"
  cp scan/tarvil-scan.schema.json "$stage/$name/"
  project_licence | sed 's/$/\r/' >"$stage/$name/LICENSE.txt"
  # Each step runs on its own: the prefix of build_windows' libcrypto, from the cache.
  build_openssl_mingw
  windows_runtime_notices "$OPENSSL_MINGW_PREFIX" | sed 's/$/\r/' >"$stage/$name/NOTICES.txt"
  {
    cat packaging/README-Windows.txt
    if [ -n "$web_address" ]; then
      printf '\n\nMore\n----\n\n%s\n' "$web_address"
    fi
  } | sed 's/$/\r/' >"$stage/$name/README-Windows.txt"
  # Reproducible: the files in a fixed order, all with the time of the commit, and no extra
  # fields (they would record the staged files' owners and change times).
  local files=()
  mapfile -t files < <(cd "$stage" && find "$name" -type f | LC_ALL=C sort)
  (cd "$stage" && touch -d "@$SOURCE_DATE_EPOCH" "${files[@]}")
  rm -f "$dist_dir/$name.zip"
  (cd "$stage" && TZ=UTC zip -q -X -D "$dist_dir/$name.zip" "${files[@]}")
  ls -l "$stage/$name"
  echo "Written: $dist_dir/$name.zip"
}

# The time of every file in the packages and in the Windows programs' headers.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$TARVIL_ROOT" log -1 --format=%ct 2>/dev/null || true)"
  if [ -z "$SOURCE_DATE_EPOCH" ]; then
    echo "No commit to date the packages by: set SOURCE_DATE_EPOCH." >&2
    exit 1
  fi
fi
export SOURCE_DATE_EPOCH

steps_begin "$build_root/logs"
run_step --required "Debian packages" install_packages
run_step --required "Release build (${linux_dir#"$TARVIL_ROOT"/})" build_linux
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$linux_dir/CMakeCache.txt")"
web_address="$(sed -n 's/^TARVIL_WEB_ADDRESS:[A-Z]*=//p' "$linux_dir/CMakeCache.txt")"
run_step "Debian package" build_deb
run_step "lintian" check_deb
run_step "Windows programs (${build_root#"$TARVIL_ROOT"/}/windows-*)" build_windows
run_step "Windows .zip" build_zip
steps_end
