# Shared by the scripts that build a library for Windows from its Debian source package: the
# download of a pinned file from deb.debian.org into a cache outside the clone, checked against
# its SHA-256 each time it is used, and the unpacking of the upstream tarball with the Debian
# folder and its patch series applied.

TARVIL_CACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/tarvil"

# Fetches http://deb.debian.org/debian/POOL_PATH into the cache (once) and checks its SHA-256;
# prints the cached file's path. A file whose digest differs is removed and refused.
fetch_debian_file() {
  local pool_path="$1" sha256="$2"
  local file="$TARVIL_CACHE_DIR/sources/${pool_path##*/}"
  mkdir -p "${file%/*}"
  if [[ ! -f "$file" ]]; then
    echo "Downloading $pool_path" >&2
    curl --fail --silent --show-error --location --retry 3 -o "$file.part" \
      "http://deb.debian.org/debian/$pool_path" >&2
    mv "$file.part" "$file"
  fi
  if ! echo "$sha256  $file" | sha256sum --check --quiet --status; then
    echo "${file##*/} does not have its pinned SHA-256 ($sha256): removed." >&2
    rm -f "$file"
    return 1
  fi
  echo "$file"
}

# Unpacks the upstream tarball and the Debian tarball (both checked) into the new folder DEST,
# the upstream files at its top, debian/ beside them, and applies debian/patches/series in order
# where the package has one (quilt's -p1).
unpack_debian_source() {
  local dest="$1" orig="$2" debian="$3" patch
  mkdir -p "$dest"
  tar -xf "$orig" -C "$dest" --strip-components="$(tarball_depth "$orig")"
  tar -xf "$debian" -C "$dest"
  if [[ -f "$dest/debian/patches/series" ]]; then
    while read -r patch _; do
      [[ -z "$patch" || "$patch" == \#* ]] && continue
      patch -d "$dest" -p1 --quiet --forward <"$dest/debian/patches/$patch" >&2
    done <"$dest/debian/patches/series"
  fi
}

# 1 when every member of the tarball lies in one top folder, 0 when its files lie at the top.
tarball_depth() {
  local listing tops
  listing=$(tar -tf "$1")
  tops=$(cut -d/ -f1 <<<"$listing" | sort -u | wc -l)
  if ((tops == 1)) && [[ "$listing" == */* ]]; then echo 1; else echo 0; fi
}
