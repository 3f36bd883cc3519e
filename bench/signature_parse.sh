#!/usr/bin/env bash
# The signature reader's time per blob against its goal (1 ms for a signature of about 20 KB):
# signs tests/fixtures/hello64.exe with osslsigncode as a real signature is made (a SHA-256
# signature with an RFC 3161 time stamp and a nested SHA-1 one with its own, each carrying its
# signer's certificate and seven more, RSA-2048 keys made by openssl), then prints
# bench/signature_parse's fastest reading of it and of the builder's worst blobs. Not a test: a
# missed goal is printed, and the script's status is 1 then.
#
# Usage: bench/signature_parse.sh [build-dir]   (default: build-bench, configured if needed)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir=${1:-"$TARVIL_ROOT/build-bench"}
require_packages cmake g++ libgtest-dev libbenchmark-dev libssl-dev osslsigncode openssl
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTARVIL_BENCH=ON >/dev/null
fi
if ! cmake --build "$build_dir" -j"$TARVIL_JOBS" --target signature_parse \
  >"$build_dir/signature-parse-build.log" 2>&1; then
  cat "$build_dir/signature-parse-build.log" >&2
  exit 1
fi

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvil-signature-XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
cd "$work_dir"
key() { openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout "$1.key" -out "$1.pem" \
  -subj "/CN=$2/O=Tarvil Bench/C=DE" "${@:3}" >/dev/null 2>&1; }
key signer "Tarvil Bench Signer"
printf '[req]\ndistinguished_name=dn\n[dn]\n[tsa]\nextendedKeyUsage=critical,timeStamping\n' >tsa.cnf
key tsa "Tarvil Bench TSA" -config tsa.cnf -extensions tsa
: >more.pem
for n in 1 2 3 4 5 6 7; do
  key "more$n" "Tarvil Bench Intermediate $n"
  cat "more$n.pem" >>more.pem
done
sign() {
  osslsigncode sign -certs signer.pem -key signer.key -ac more.pem -TSA-certs tsa.pem \
    -TSA-key tsa.key -TSA-time 1767528000 -n "Tarvil Bench" -i https://example.net/ "$@" \
    >/dev/null
}
sign -in "$TARVIL_ROOT/tests/fixtures/hello64.exe" -out once.exe
sign -nest -h sha1 -in once.exe -out signed.exe

"$build_dir/bench/signature_parse" signed.exe | tee times.txt
awk 'NR == 1 { verdict = ($(NF - 1) <= 1000 ? "meets" : "MISSES");
  printf "goal: at most 1000 us for the %d-byte signature: %s\n", $(NF - 3), verdict;
  exit verdict != "meets" }' times.txt
