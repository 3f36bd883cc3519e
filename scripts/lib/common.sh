# Shared by the scripts: the repository root, the number of parallel jobs, the malformed corpus
# and Debian package installation.

TARVIL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export TARVIL_ROOT

# Parallel jobs of the builds and the tests: every core unless TARVIL_JOBS says otherwise.
TARVIL_JOBS="${TARVIL_JOBS:-$(nproc)}"
export TARVIL_JOBS

# The folder of real malformed PE files that the corpus steps and tests run through: the
# caller's TARVIL_MALFORMED_CORPUS, or else ../shared/corpus/malformed beside the repository when
# it exists. Empty when there is none (or the caller set it empty): those steps and tests are
# then skipped. A folder the caller names must exist.
if [[ -n "${TARVIL_MALFORMED_CORPUS:-}" ]]; then
  if [[ ! -d "$TARVIL_MALFORMED_CORPUS" ]]; then
    echo "TARVIL_MALFORMED_CORPUS names $TARVIL_MALFORMED_CORPUS, which is no folder." >&2
    exit 1
  fi
  TARVIL_MALFORMED_CORPUS="$(cd "$TARVIL_MALFORMED_CORPUS" && pwd)"
elif [[ -z "${TARVIL_MALFORMED_CORPUS+set}" && -d "$TARVIL_ROOT/../shared/corpus/malformed" ]]; then
  TARVIL_MALFORMED_CORPUS="$(cd "$TARVIL_ROOT/../shared/corpus/malformed" && pwd)"
else
  TARVIL_MALFORMED_CORPUS=""
fi
export TARVIL_MALFORMED_CORPUS

# Installs the named Debian packages that are missing. Only root can: anyone else is told
# which ones to install, and the script stops. What apt says goes to standard error, so that
# standard output holds only what the script itself is for (the sample's report).
require_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}) and run this script again." >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Makes packages of another architecture installable (wine32 is an i386 package). Only root
# can; anyone else is told the command.
require_foreign_architecture() {
  local architecture="$1"
  if [ "$(dpkg --print-architecture)" = "$architecture" ] ||
    dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Packages for $architecture cannot be installed here yet." >&2
    echo "As root: dpkg --add-architecture $architecture && apt-get update; then run this again." >&2
    exit 1
  fi
  echo "Adding the $architecture architecture" >&2
  dpkg --add-architecture "$architecture"
  apt-get update -qq >&2
}
