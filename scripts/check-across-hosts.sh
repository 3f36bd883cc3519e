#!/usr/bin/env bash
# Runs tarvil-scan across machines as the README tells: GNU parallel hands blocks of a path list
# to three hosts over ssh, and one host is stopped in the middle of the run (its sshd and every
# job on it killed). The objects of the run, as a set with its repeats, must equal one local
# scan's: nothing lost, nothing twice.
#
# The hosts are network namespaces on a bridge of their own, each running Debian's sshd with keys
# made here; they share this machine's file system, so the samples and the program lie on a path
# every host sees, as on shared storage. Needs root (namespaces); anyone else gets status 77.
# Everything it makes (namespaces, links, daemons, files) goes when it ends, however it ends.
#
# Then the same with Dask distributed, the engine of the Python side: a scheduler on the first
# host, a worker on each, tarvil.scan_many over each partition of the list (scripts/lib/
# dask-scan.py), and the second host's worker killed in the middle.
#
# Usage: scripts/check-across-hosts.sh BUILD_DIR [PYTHON_MODULE_DIR]
#   PYTHON_MODULE_DIR  where `import tarvil` finds the module (default: BUILD_DIR/python)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$TARVIL_ROOT"

build_dir="$(cd "${1:?usage: check-across-hosts.sh BUILD_DIR [PYTHON_MODULE_DIR]}" && pwd)"
module_dir="${2:-$build_dir/python}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: the hosts are network namespaces, which only root can make." >&2
  exit 77
fi
require_packages openssh-server openssh-client parallel iproute2 python3-distributed

# Names and a subnet of this run's own, so that two runs on one machine do not meet.
tag=$(($$ % 200 + 20))
bridge="tvbr$tag"
subnet="10.213.$tag"
hosts=(1 2 3)
work="$(mktemp -d /tmp/tarvil-hosts.XXXXXX)"
chmod 755 "$work"
# The hosts' sessions run as a user of this run's own, whose shell is /bin/sh with no startup
# files: what root's own shell starts at each login (an environment manager, say) is not tested.
user="tvscan$tag"

cleanup() {
  local host
  for host in "${hosts[@]}"; do
    local namespace="tvh$tag-$host"
    if ip netns list | grep -qw "$namespace"; then
      ip netns pids "$namespace" | xargs --no-run-if-empty kill -9 2>/dev/null || true
      ip netns delete "$namespace" 2>/dev/null || true
    fi
  done
  ip link delete "$bridge" 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# No password can be given for it ("*"), yet it is not locked ("!"), which sshd refuses.
useradd --system --no-create-home --home-dir "$work" --shell /bin/sh --password '*' "$user"
# The program where that user can run it, whatever the permissions of the build folder.
install -m 755 "$build_dir/tarvil-scan" "$work/tarvil-scan"
scan="$work/tarvil-scan"

# The keys: one for the hosts, one for the client, which every host takes.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
cat >"$work/ssh_config" <<EOF
Host *
  User $user
  IdentityFile $work/client_key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  ConnectTimeout 5
EOF
mkdir -p /run/sshd

ip link add "$bridge" type bridge
ip addr add "$subnet.1/24" dev "$bridge"
ip link set "$bridge" up
server_list=()
for host in "${hosts[@]}"; do
  namespace="tvh$tag-$host"
  address="$subnet.$((10 + host))"
  ip netns add "$namespace"
  ip link add "tvv$tag-$host" type veth peer name eth0 netns "$namespace"
  ip link set "tvv$tag-$host" master "$bridge" up
  ip -n "$namespace" addr add "$address/24" dev eth0
  ip -n "$namespace" link set eth0 up
  ip -n "$namespace" link set lo up
  cat >"$work/sshd_config-$host" <<EOF
ListenAddress $address
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100
MaxSessions 100
PidFile $work/sshd-$host.pid
EOF
  ip netns exec "$namespace" /usr/sbin/sshd -f "$work/sshd_config-$host" -E "$work/sshd-$host.log"
  server_list+=("2/$address")
done
for host in "${hosts[@]}"; do
  ssh -F "$work/ssh_config" "$subnet.$((10 + host))" true
done
echo "Three hosts up: ${server_list[*]}"

# The samples: the fixtures and the malformed corpus, four times over, in folders of their own.
samples="$work/samples"
for copy in 1 2 3 4; do
  mkdir -p "$samples/$copy"
  cp tests/fixtures/*.exe tests/fixtures/*.dll "$samples/$copy/"
  if [[ -n "$TARVIL_MALFORMED_CORPUS" ]]; then
    find "$TARVIL_MALFORMED_CORPUS" -maxdepth 1 -type f -exec cp -t "$samples/$copy/" {} +
  fi
done
find "$samples" -type f | sort >"$work/paths"
# Read once, so that neither scan changes a time of access the other one shows.
xargs -d '\n' cat <"$work/paths" >/dev/null
total=$(wc -l <"$work/paths")
block=5
blocks=$(((total + block - 1) / block))
echo "$total samples in $blocks blocks of $block."

# The README's command, with what a run that must survive a host needs: --retries (a block whose
# host went is run again on another), --joblog (what ran where, and how it ended).
export PARALLEL_SSH="ssh -F $work/ssh_config"
stopped="$subnet.12"
(
  # Stop the second host once a quarter of the blocks are done and while it has jobs running.
  deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)); do
    done_blocks=0
    if [ -e "$work/joblog" ]; then
      done_blocks=$(($(wc -l <"$work/joblog") - 1))
    fi
    if ((done_blocks >= blocks / 4)); then
      break
    fi
    sleep 0.05
  done
  # Its sshd and the sessions of its jobs, once it has one (more than its sshd); a job may end
  # between the listing and the kill.
  while ((SECONDS < deadline)); do
    ip netns pids "tvh$tag-2" >"$work/stopped-pids"
    if (($(wc -l <"$work/stopped-pids") > 1)); then
      break
    fi
    sleep 0.01
  done
  xargs --no-run-if-empty kill -9 <"$work/stopped-pids" 2>/dev/null || true
  echo "Stopped $stopped after $done_blocks blocks."
) &
stopper=$!
timeout 600 parallel --pipe -N "$block" --retries 3 --joblog "$work/joblog" \
  -S "$(
    IFS=,
    echo "${server_list[*]}"
  )" "$scan" --files-from - <"$work/paths" >"$work/across.jsonl"
wait "$stopper"

# Each block ended well once (the log keeps a block's last attempt), and the second host was
# stopped with its jobs running: more than its sshd went.
awk -F'\t' 'NR > 1 && $7 == 0 { print $1 }' "$work/joblog" | sort -u | wc -l |
  grep -qx "$blocks" || {
  echo "Not every block ended well once:" >&2
  cat "$work/joblog" >&2
  exit 1
}
stopped_processes=$(wc -l <"$work/stopped-pids")
if ((stopped_processes < 2)); then
  echo "The second host ran no job when it was stopped: the run tested nothing." >&2
  exit 1
fi

runuser -u "$user" -- "$scan" -j 1 --files-from "$work/paths" >"$work/local.jsonl"
sort "$work/across.jsonl" >"$work/across.sorted"
sort "$work/local.jsonl" >"$work/local.sorted"
if ! cmp -s "$work/across.sorted" "$work/local.sorted"; then
  echo "The objects across hosts differ from the local scan's:" >&2
  diff "$work/local.sorted" "$work/across.sorted" | cut -c1-200 | head -20 >&2
  exit 1
fi
echo "GNU parallel, 3 hosts, 1 stopped amid its jobs: $total objects equal a local scan's"

# Dask: the hosts' namespaces stay; the second one's processes are all gone, and it takes a
# worker again. The module, like the program, where the run's user can load it.
mkdir "$work/python"
cp "$module_dir"/tarvil*.so "$work/python/" 2>/dev/null || cp -r "$module_dir"/tarvil* "$work/python/"
chmod -R a+rX "$work/python"
scheduler="tcp://$subnet.11:8786"
in_host() {
  local host="$1"
  shift
  ip netns exec "tvh$tag-$host" runuser -u "$user" -- env HOME="$work" PYTHONPATH="$work/python" "$@"
}
in_host 1 dask-scheduler --host "$subnet.11" --port 8786 --no-dashboard \
  >"$work/scheduler.log" 2>&1 &
for host in "${hosts[@]}"; do
  install -d -o "$user" "$work/worker-$host"
  in_host "$host" dask-worker "$scheduler" --host "$subnet.$((10 + host))" --nworkers 1 \
    --nthreads 2 --no-nanny --no-dashboard --local-directory "$work/worker-$host" \
    >"$work/worker-$host.log" 2>&1 &
done
if ! timeout 300 /usr/bin/python3 scripts/lib/dask-scan.py "$scheduler" "$work/paths" \
  "$work/local.jsonl" "tvh$tag-2" "$subnet.12" >"$work/dask.out" 2>"$work/dask.err"; then
  # What the client logs of the lost worker goes to its standard error, its verdict to its output.
  cat "$work/dask.out" "$work/dask.err" >&2
  tail -n 20 "$work/scheduler.log" "$work"/worker-*.log >&2
  exit 1
fi
tail -n 1 "$work/dask.out"
