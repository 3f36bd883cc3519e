#!/usr/bin/env bash
# Builds TLSH's library for Windows with mingw-w64 from Debian 12's source package, pinned by
# version and SHA-256, with Debian's patches and the package's own CMake build (128 buckets, a
# one-byte checksum, as Debian's libtlsh-dev), as a static library with its header in a prefix
# cached outside the clone, keyed by the version and the processor; prints the prefix. A prefix
# already built is used again (its stamp names the version and the digests it was built from).
#
# Usage: scripts/lib/build-tlsh-mingw.sh [x86_64|i686]   (default x86_64)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$TARVIL_ROOT/scripts/lib/debian-source.sh"

arch="${1:-x86_64}"
version=3.4.4+20151206-1.4
upstream=3.4.4+20151206
orig_sha256=9164f85887c02573614239a3935e9f1543b0c4b4922818e54b89866b6321d042
debian_sha256=09b9f68118d538f89f0637f7d51fe660e2c37d9ac1206d2217a750a710368e9f
prefix="$TARVIL_CACHE_DIR/tlsh-$version-$arch"
# The stamp's last word changes whenever the build below does, so that a cached prefix is rebuilt.
stamp="tlsh $version $orig_sha256 $debian_sha256 2"

if [[ -f "$prefix/lib/libtlsh.a" && "$(cat "$prefix/stamp" 2>/dev/null)" == "$stamp" ]]; then
  echo "$prefix"
  exit 0
fi
require_packages curl patch cmake make "g++-mingw-w64-${arch//_/-}"
orig=$(fetch_debian_file "pool/main/t/tlsh/tlsh_$upstream.orig.tar.gz" "$orig_sha256")
debian=$(fetch_debian_file "pool/main/t/tlsh/tlsh_$version.debian.tar.xz" "$debian_sha256")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpack_debian_source "$work/src" "$orig" "$debian"
# The static library alone (target tlsh); the package's tests and tools are not built. As
# Debian builds it: no build type of CMake's, so its CMakeLists' own -O2 alone (and no NDEBUG);
# file names mapped off the temporary folder, so that the programs come out the same anywhere.
cmake -S "$work/src" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$TARVIL_ROOT/cmake/toolchain-mingw-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS_NONE="-ffile-prefix-map=$work/src=tlsh-$upstream" >&2
cmake --build "$work/build" --target tlsh -j"$TARVIL_JOBS" >&2
rm -rf "$prefix"
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/src/lib/libtlsh.a" "$prefix/lib/"
cp "$work/src/include/tlsh.h" "$prefix/include/"
cp "$work/src/debian/copyright" "$prefix/copyright"
echo "$stamp" >"$prefix/stamp"
echo "$prefix"
