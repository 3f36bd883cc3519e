# OpenSSL's libcrypto for the 64-bit Windows build (tarvil-scan.exe reads signatures with it),
# built with mingw-w64 from Debian bookworm's own source package, its version and files pinned
# below, with Debian's patches applied. Built once per version and options into a prefix in the
# user's cache, outside the clone, so a second run finds it and takes no time.
#
# Sourced by scripts/build-windows.sh and scripts/package.sh after common.sh; build_openssl_mingw
# sets OPENSSL_MINGW_PREFIX and OPENSSL_MINGW_SETTINGS, the x86_64 build's cmake settings.

# The source package, as the security archive's Sources index lists it.
OPENSSL_MINGW_VERSION=3.0.22
OPENSSL_MINGW_DEBIAN_VERSION=3.0.22-1~deb12u2
OPENSSL_MINGW_POOL=http://deb.debian.org/debian-security/pool/updates/main/o/openssl
# name, SHA-256, SHA-1 (the SHA-1 names the file on snapshot.debian.org, where the files stay once
# the security archive has moved on to a newer version).
OPENSSL_MINGW_FILES=(
  "openssl_3.0.22-1~deb12u2.dsc 7c45299a4363febec120676393d4314841c7c50da244a6e6a256f072d632d337 eb6d0239f546f68a2f309e70f791c93205412ef0"
  "openssl_3.0.22.orig.tar.gz 67ebca7e50d17383028045486653492195b83db95f8558709701bb47b5c1ef81 35825835dccec008fa886601c3b4d1e52a32544b"
  "openssl_3.0.22-1~deb12u2.debian.tar.xz 48971306c5df8124daea7f2bd0de2be7d711e18f2f53711c11327293732e42aa 8c2ffdb13c2e8e9e1ac6f740d66def6cba2549e7"
)

# What the library is for: parsing PKCS #7 and X.509 (ASN.1, objects, BIO in memory) and
# verifying RSA and ECDSA signatures over the usual digests. Everything else is left out to keep
# the build short: the TLS side, sockets, engines and modules, the configuration file, and the
# ciphers and digests no code signature uses. No assembler: the file digests on Windows are
# CNG's. Threads stay in, for tarvil-scan's workers.
OPENSSL_MINGW_OPTIONS=(
  no-shared no-tests no-asm no-module no-engine no-dso no-legacy no-autoload-config
  no-ui-console no-sock no-async no-ssl no-tls no-dtls no-srtp no-psk no-comp no-ct no-ocsp
  no-cmp no-srp no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-poly1305 no-des no-dh
  no-dsa no-idea no-md4 no-mdc2 no-ocb no-rc2 no-rc4 no-rc5 no-rmd160 no-scrypt no-seed
  no-siphash no-siv no-sm2 no-sm3 no-sm4 no-whirlpool no-ec2m no-gost
)

# Downloads one pinned file into the download cache, unless it is there with its hash already.
openssl_mingw_fetch() {
  local downloads="$1" name="$2" sha256="$3" sha1="$4"
  local file="$downloads/$name"
  if [[ -f "$file" ]] && echo "$sha256  $file" | sha256sum --check --status; then
    return 0
  fi
  local partial
  partial=$(mktemp "$downloads/.$name.XXXXXX")
  if ! curl -fsSL --retry 2 -o "$partial" "$OPENSSL_MINGW_POOL/$name" &&
    ! curl -fsSL --retry 2 -o "$partial" "https://snapshot.debian.org/file/$sha1"; then
    rm -f "$partial"
    echo "Could not download $name (from $OPENSSL_MINGW_POOL or snapshot.debian.org)." >&2
    return 1
  fi
  if ! echo "$sha256  $partial" | sha256sum --check --status; then
    rm -f "$partial"
    echo "$name does not have the SHA-256 pinned in ${BASH_SOURCE[0]}." >&2
    return 1
  fi
  mv -f "$partial" "$file"
}

# Builds libcrypto in `work` (a new folder) from the downloads in `downloads` and puts it with its
# headers, licence and Debian's copyright file in work/prefix. The cache key covers this recipe.
openssl_mingw_compile() {
  # Each step ends the build when it fails: set -e does not hold in a function whose caller tests
  # its status.
  local work="$1" downloads="$2" triple=x86_64-w64-mingw32 patch_name
  cd "$work" || return 1
  tar -xzf "$downloads/openssl_$OPENSSL_MINGW_VERSION.orig.tar.gz" || return 1
  cd "openssl-$OPENSSL_MINGW_VERSION" || return 1
  tar -xJf "$downloads/openssl_$OPENSSL_MINGW_DEBIAN_VERSION.debian.tar.xz" || return 1
  while read -r patch_name; do
    [[ -z "$patch_name" || "$patch_name" == \#* ]] && continue
    patch --quiet --forward -p1 <"debian/patches/$patch_name" || return 1
  done <debian/patches/series
  # CC joins the prefix: x86_64-w64-mingw32-gcc-posix.
  ./Configure mingw64 --cross-compile-prefix="$triple-" CC=gcc-posix --prefix=/ --libdir=lib \
    "${OPENSSL_MINGW_OPTIONS[@]}" || return 1
  # libcrypto alone, not libssl: the generated headers first, then the archive.
  make -j"$TARVIL_JOBS" build_generated || return 1
  make -j"$TARVIL_JOBS" libcrypto.a || return 1
  mkdir -p "$work/prefix/include" "$work/prefix/lib" || return 1
  cp -R include/openssl "$work/prefix/include/" || return 1
  cp libcrypto.a "$work/prefix/lib/" || return 1
  # Its licence and Debian's copyright file, for the notices of the Windows .zip.
  cp LICENSE.txt "$work/prefix/LICENSE.txt" || return 1
  cp debian/copyright "$work/prefix/copyright"
}

# Sets OPENSSL_MINGW_PREFIX to the folder that holds include/openssl and lib/libcrypto.a for
# x86_64 (with LICENSE.txt and Debian's copyright file), building them first when the cache has
# none for this version, these files, options and recipe and this compiler.
build_openssl_mingw() {
  local triple=x86_64-w64-mingw32
  local cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarvil"
  local compiler key entry
  # The -posix compiler, as the programs are built with.
  compiler=$("$triple-gcc-posix" -dumpversion)
  # The recipe itself too: a changed step builds a prefix of its own.
  key=$({
    printf '%s\n' "${OPENSSL_MINGW_FILES[@]}" "${OPENSSL_MINGW_OPTIONS[@]}" "$compiler"
    declare -f openssl_mingw_compile
  } | sha256sum | cut -c1-12)
  OPENSSL_MINGW_PREFIX="$cache/openssl-$OPENSSL_MINGW_DEBIAN_VERSION-x86_64-$key"
  # The files by name too, so that a build folder configured with another prefix takes this one;
  # static: FindOpenSSL then adds the system libraries it needs (ws2_32, crypt32).
  # shellcheck disable=SC2034  # read by the scripts that source this one
  OPENSSL_MINGW_SETTINGS=(
    -DOPENSSL_ROOT_DIR="$OPENSSL_MINGW_PREFIX" -DOPENSSL_USE_STATIC_LIBS=ON
    -DOPENSSL_INCLUDE_DIR="$OPENSSL_MINGW_PREFIX/include"
    -DOPENSSL_CRYPTO_LIBRARY="$OPENSSL_MINGW_PREFIX/lib/libcrypto.a"
  )
  if [[ -f "$OPENSSL_MINGW_PREFIX/lib/libcrypto.a" ]]; then
    return 0
  fi
  require_packages curl patch perl make
  mkdir -p "$cache/downloads"
  for entry in "${OPENSSL_MINGW_FILES[@]}"; do
    # shellcheck disable=SC2086  # name, SHA-256 and SHA-1, split on purpose
    openssl_mingw_fetch "$cache/downloads" $entry || return 1
  done
  local work
  work=$(mktemp -d "$cache/.openssl-build-XXXXXX")
  local log="$work/build.log"
  echo "Building libcrypto $OPENSSL_MINGW_DEBIAN_VERSION for x86_64 from Debian's source package" \
    "(once; log in $log)" >&2
  if ! (openssl_mingw_compile "$work" "$cache/downloads") >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "The build of libcrypto failed; its log is $log." >&2
    return 1
  fi
  # Another build that finished first already put the same prefix in place.
  mv -T "$work/prefix" "$OPENSSL_MINGW_PREFIX" 2>/dev/null || true
  rm -rf "$work"
  [[ -f "$OPENSSL_MINGW_PREFIX/lib/libcrypto.a" ]]
}
