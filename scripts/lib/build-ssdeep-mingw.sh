#!/usr/bin/env bash
# Builds libfuzzy (ssdeep's library) for Windows with mingw-w64 from Debian 12's source package,
# pinned by version and SHA-256, as a static library with its header in a prefix cached outside
# the clone, keyed by the version and the processor; prints the prefix. A prefix already built
# is used again (its stamp names the version and the digests it was built from).
#
# Usage: scripts/lib/build-ssdeep-mingw.sh [x86_64|i686]   (default x86_64)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$TARVIL_ROOT/scripts/lib/debian-source.sh"

arch="${1:-x86_64}"
version=2.14.1+git20180629.57fcfff-3
upstream=2.14.1+git20180629.57fcfff
orig_sha256=28d9c544981aff5d3e56cfaa2eeb63e7f6fc5f3e290b8fd558fc3ffa44544d19
debian_sha256=b9add0b8ab69ff51a9688eb53db609a55f1a1c3783d5fefa143ba1045c9303eb
prefix="$TARVIL_CACHE_DIR/ssdeep-$version-$arch"
# The stamp's last word changes whenever the build below does, so that a cached prefix is rebuilt.
stamp="ssdeep $version $orig_sha256 $debian_sha256 2"

if [[ -f "$prefix/lib/libfuzzy.a" && "$(cat "$prefix/stamp" 2>/dev/null)" == "$stamp" ]]; then
  echo "$prefix"
  exit 0
fi
require_packages curl patch "g++-mingw-w64-${arch//_/-}" "binutils-mingw-w64-${arch//_/-}"
orig=$(fetch_debian_file "pool/main/s/ssdeep/ssdeep_$upstream.orig.tar.gz" "$orig_sha256")
debian=$(fetch_debian_file "pool/main/s/ssdeep/ssdeep_$version.debian.tar.xz" "$debian_sha256")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpack_debian_source "$work/src" "$orig" "$debian"
# The library's sources, as its Makefile.am lists them (libfuzzy_la_SOURCES); the program's are
# not built. Without configure's config.h, which sets nothing these three read on Windows. Its
# asserts stay, as in Debian's build; the file names they keep are mapped off the temporary
# folder, so that the programs come out the same on every machine.
for source in fuzzy.c edit_dist.c find-file-size.c; do
  "$arch-w64-mingw32-gcc-posix" -O2 -ffile-prefix-map="$work/src=ssdeep-$upstream" \
    -c "$work/src/$source" -o "$work/${source%.c}.o"
done
rm -rf "$prefix"
mkdir -p "$prefix/lib" "$prefix/include"
"$arch-w64-mingw32-ar" rcsD "$prefix/lib/libfuzzy.a" "$work"/fuzzy.o "$work"/edit_dist.o \
  "$work"/find-file-size.o
cp "$work/src/fuzzy.h" "$work/src/edit_dist.h" "$prefix/include/"
cp "$work/src/debian/copyright" "$prefix/copyright"
echo "$stamp" >"$prefix/stamp"
echo "$prefix"
