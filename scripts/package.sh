#!/usr/bin/env bash
# Builds the release packages into dist/ from clean release builds in build-package/: the Debian
# package of tarvil, tarvil32 and tarvil-scan (CPack) and that of the Python module
# (python3-tarvil, dpkg-deb), each refused on any lintian tag, and the Windows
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
# tarvil-scan links libfuzzy (libfuzzy-dev) and TLSH (libtlsh-dev) statically; for Windows they
# are built from Debian's source packages (scripts/lib/build-ssdeep-mingw.sh, build-tlsh-mingw.sh).
# pybind11-dev and python3-dev build the Python module.
install_packages() {
  require_packages cmake make git g++ g++-multilib rapidjson-dev libssl-dev libfuzzy-dev \
    libtlsh-dev dpkg-dev file lintian g++-mingw-w64-x86-64 g++-mingw-w64-i686 \
    binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 zip pybind11-dev python3-dev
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
  if ! compgen -G "$linux_dir/python/tarvil*.so" >/dev/null; then
    echo "The Python module was not built (pybind11-dev, python3-dev)." >&2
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

# The Python module for the system's Python, in its dist-packages, stripped as Debian strips a
# shared library, with its copyright, the changelog and the lintian overrides; every file dated
# SOURCE_DATE_EPOCH, owned by root, so that one commit gives one package.
python_deb_path() {
  echo "$dist_dir/python3-tarvil_${version}_$(dpkg --print-architecture).deb"
}
build_python_deb() {
  local stage="$build_root/python3-tarvil" deb module
  deb="$(python_deb_path)"
  rm -rf "$stage"
  DESTDIR="$stage" cmake --install "$linux_dir" --component python --prefix /usr
  module="$(compgen -G "$stage/usr/lib/python3/dist-packages/tarvil*.so")"
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$module"
  chmod 0644 "$module"
  local docs="$stage/usr/share/doc/python3-tarvil"
  mkdir -p "$docs" "$stage/DEBIAN"
  install -m 0644 packaging/python3-tarvil.copyright "$docs/copyright"
  install -m 0644 "$linux_dir/packaging/changelog.gz" "$docs/changelog.gz"
  # dpkg-shlibdeps reads the package's name from a source package's control file.
  local shlibs_dir="$build_root/python3-tarvil-shlibs"
  rm -rf "$shlibs_dir"
  mkdir -p "$shlibs_dir/debian"
  printf 'Source: tarvil\n\nPackage: python3-tarvil\nArchitecture: any\n' \
    >"$shlibs_dir/debian/control"
  local libraries
  libraries="$(cd "$shlibs_dir" && dpkg-shlibdeps -O "$module" | sed -n 's/^shlibs:Depends=//p')"
  rm -rf "$shlibs_dir"
  # The extension is built for one Python version: its ABI tag is in the module's name.
  local python_version next_version
  python_version="$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
  next_version="$(/usr/bin/python3 -c 'import sys; print("%d.%d" % (sys.version_info[0], sys.version_info[1] + 1))')"
  local maintainer
  maintainer="$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_MAINTAINER "\(.*\)")$/\1/p' "$linux_dir/CPackConfig.cmake")"
  {
    echo "Package: python3-tarvil"
    echo "Source: tarvil"
    echo "Version: $version"
    echo "Architecture: $(dpkg --print-architecture)"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
    echo "Depends: $libraries, python3 (>= $python_version), python3 (<< $next_version)"
    echo "Section: python"
    echo "Priority: optional"
    if [ -n "$web_address" ]; then
      echo "Homepage: $web_address"
    fi
    echo "Description: facts of Portable Executable files for Python"
    echo " The module tarvil gives, as Python dicts, the objects that tarvil-scan"
    echo " writes as JSON Lines: the facts of PE files (headers, sections, imports,"
    echo " resources, digests and more), read with the same bounds-checked readers."
    echo " It scans one file, bytes in memory, or a whole collection with several"
    echo " workers, without starting a process or parsing its output."
  } >"$stage/DEBIAN/control"
  (cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  mkdir -p "$dist_dir"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb"
  echo "Written: $deb"
}

check_python_deb() {
  local deb
  deb="$(python_deb_path)"
  lintian -I -E --pedantic --fail-on error,warning,info,pedantic,experimental "$deb"
  echo "lintian -I -E --pedantic shows no tag for $deb"
}

# Each Windows program from a clean release build of its own, without the tests; tarvil-scan
# comes from the x86-64 build alone.
build_windows() {
  local arch programs libraries
  # tarvil-scan.exe's libraries, from their caches when they were built before.
  build_openssl_mingw
  for arch in x86_64 i686; do
    programs=(tarvil tarvil-scan)
    libraries=("${OPENSSL_MINGW_SETTINGS[@]}"
      -DTARVIL_SSDEEP_PREFIX="$(scripts/lib/build-ssdeep-mingw.sh x86_64)"
      -DTARVIL_TLSH_PREFIX="$(scripts/lib/build-tlsh-mingw.sh x86_64)")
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
run_step "Debian package of the Python module" build_python_deb
run_step "lintian of the Python module's package" check_python_deb
run_step "Windows programs (${build_root#"$TARVIL_ROOT"/}/windows-*)" build_windows
run_step "Windows .zip" build_zip
steps_end
