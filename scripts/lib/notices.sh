# The licence texts that go beside the programs in the Windows .zip: the project's own, and the
# notices of the runtime that mingw-w64 links into every .exe, copied from the copyright files
# of the Debian packages that built them.

# The project's licence as plain text: the MIT paragraph of packaging/copyright, unindented.
project_licence() {
  local copyright="$TARVIL_ROOT/packaging/copyright"
  sed -n 's/^Copyright: \(.*The Tarvil developers\)$/Copyright (c) \1/p' "$copyright" | head -n 1
  echo
  sed -n '/^License: MIT$/,/^$/{/^License: MIT$/d; /^$/d; s/^ \.$//; s/^ //; p}' "$copyright"
}

# The paragraphs of a machine-readable copyright file whose Files field names one of the given
# source folders (or "*"), each with the stand-alone License paragraphs it refers to. A folder
# written with a leading "!" is left out.
copyright_paragraphs() {
  local file="$1"
  shift
  awk -v folders="$*" '
    BEGIN { RS = ""; FS = "\n"; count = split(folders, folder, " ") }
    function wanted(paragraph,   lines, n, i, in_files, pattern, j, left_out) {
      n = split(paragraph, lines, "\n")
      in_files = 0
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^Files:/) { in_files = 1; sub(/^Files:[ \t]*/, "", lines[i]) }
        else if (lines[i] !~ /^[ \t]/) in_files = 0
        if (!in_files) continue
        pattern = lines[i]
        gsub(/^[ \t]+|[ \t]+$/, "", pattern)
        if (pattern == "*") return 1
        left_out = 0
        for (j = 1; j <= count; j++) {
          if (substr(folder[j], 1, 1) == "!" && index(pattern, substr(folder[j], 2)) == 1)
            left_out = 1
        }
        if (left_out) continue
        for (j = 1; j <= count; j++) {
          if (substr(folder[j], 1, 1) != "!" && index(pattern, folder[j]) == 1) return 1
        }
      }
      return 0
    }
    {
      paragraph[NR] = $0
      if ($1 ~ /^Files:/ && wanted($0)) {
        keep[NR] = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^License:/) {
            name = $i
            sub(/^License:[ \t]*/, "", name)
            gsub(/ and | or /, "\n", name)
            split(name, names, "\n")
            for (k in names) referred[names[k]] = 1
          }
        }
      }
    }
    END {
      for (p = 1; p <= NR; p++) {
        split(paragraph[p], first, "\n")
        name = first[1]
        if (name ~ /^License:/) {
          sub(/^License:[ \t]*/, "", name)
          if (name in referred) keep[p] = 1
        }
        if (keep[p]) printf "%s\n\n", paragraph[p]
      }
    }' "$file"
}

# The statement of GCC's terms and the GCC Runtime Library Exception, from a GCC copyright file.
gcc_runtime_terms() {
  local file="$1"
  sed -n '/^GCC is Copyright (C) 1986/,/^ - libvtv$/p' "$file"
  echo
  sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/^requirements of the license of GCC\.$/p' "$file"
}

# The notices of the runtime linked into the Windows programs, of RapidJSON, which
# tarvil-scan.exe is compiled with, of OpenSSL's libcrypto, which it links (the licence and
# Debian's copyright file that scripts/lib/build-openssl-mingw.sh put in its prefix, the
# argument), and of libfuzzy and TLSH, which it links (their copyright files come from the source
# packages they were built from, kept in their cached prefixes).
windows_runtime_notices() {
  local openssl_prefix="$1"
  local mingw=/usr/share/doc/mingw-w64-common/copyright
  local gcc=/usr/share/doc/gcc-mingw-w64-base/copyright
  local rapidjson=/usr/share/doc/rapidjson-dev/copyright
  local ssdeep tlsh
  ssdeep="$("$TARVIL_ROOT/scripts/lib/build-ssdeep-mingw.sh" x86_64)/copyright"
  tlsh="$("$TARVIL_ROOT/scripts/lib/build-tlsh-mingw.sh" x86_64)/copyright"
  local file
  for file in "$mingw" "$gcc" "$rapidjson" "$openssl_prefix/copyright" \
    "$openssl_prefix/LICENSE.txt" "$ssdeep" "$tlsh"; do
    if [[ ! -s "$file" ]]; then
      echo "$file is missing: the runtime notices cannot be copied." >&2
      return 1
    fi
  done
  cat <<'EOF'
Notices of the runtime in tarvil.exe, tarvil32.exe and tarvil-scan.exe
======================================================================

The programs are built with Debian's mingw-w64 toolchain (GCC) and carry,
linked in statically:

  - the MinGW-w64 runtime (its C runtime support, mingw-w64-crt) and
    winpthreads, its POSIX threads library;
  - the GNU C++ library (libstdc++) and the GCC support library (libgcc).

tarvil-scan.exe is also compiled with RapidJSON, whose headers are the
library, and carries, linked in statically, OpenSSL's libcrypto, built from
Debian's source package of OpenSSL with Debian's patches, and libfuzzy
(ssdeep's library, ssdeep 2.14.1+git20180629.57fcfff-3) and TLSH
(3.4.4+20151206-1.4), built with mingw-w64 from Debian 12's source packages.
libfuzzy is under the GNU General Public License, version 2 or later, and
TLSH and OpenSSL under the Apache License 2.0, which only version 3 of the
GPL admits: tarvil-scan.exe, as a whole, may be passed on only under the GPL
version 3 or later (https://www.gnu.org/licenses/gpl-3.0.html), with its
corresponding source. tarvil.exe and tarvil32.exe hold none of them and stay
under tarvil's licence.

Their notices follow as Debian ships them: first those of the MinGW-w64
runtime and winpthreads (from /usr/share/doc/mingw-w64-common/copyright,
the parts that cover mingw-w64-crt and winpthreads), then the terms of GCC's
runtime libraries (from /usr/share/doc/gcc-mingw-w64-base/copyright), then
those of RapidJSON (from /usr/share/doc/rapidjson-dev/copyright, the parts
that cover its headers), then those of OpenSSL (the source package's
debian/copyright and OpenSSL's LICENSE.txt, the Apache License 2.0), then
those of libfuzzy and TLSH (from the debian/copyright files of their source
packages).


MinGW-w64 runtime and winpthreads
---------------------------------

EOF
  # Profiling (-pg) and the threads library's own tests never reach a program.
  copyright_paragraphs "$mingw" mingw-w64-crt/ mingw-w64-libraries/winpthreads/ \
    '!mingw-w64-crt/profile/' '!mingw-w64-libraries/winpthreads/tests_pthread/'
  cat <<'EOF'

libstdc++ and libgcc
--------------------

EOF
  gcc_runtime_terms "$gcc"
  cat <<'EOF'

RapidJSON
---------

EOF
  # The integer types for old Microsoft compilers are never compiled here.
  copyright_paragraphs "$rapidjson" include/rapidjson/ '!include/rapidjson/msinttypes/'
  cat <<'EOF'

OpenSSL (libcrypto)
-------------------

EOF
  cat "$openssl_prefix/copyright"
  echo
  cat "$openssl_prefix/LICENSE.txt"
  cat <<'EOF'

libfuzzy (ssdeep)
-----------------

EOF
  # The library's files; those of the ssdeep program alone (GPL-2, public domain) are not built.
  copyright_paragraphs "$ssdeep" '*' edit_dist.c
  cat <<'EOF'

TLSH
----

EOF
  copyright_paragraphs "$tlsh" '*' '!debian/'
}
