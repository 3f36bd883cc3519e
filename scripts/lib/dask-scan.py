"""Scans a path list on a Dask cluster with tarvil.scan_many, one task per partition, and kills
one worker's host in the middle; the objects must equal a local scan's, as a set with its repeats.

Usage: dask-scan.py SCHEDULER PATHS LOCAL_OBJECTS NAMESPACE_TO_STOP WORKER_ADDRESS
  SCHEDULER          tcp://host:port
  PATHS              the path list, one per line
  LOCAL_OBJECTS      tarvil-scan's JSON Lines over the same list
  NAMESPACE_TO_STOP  the network namespace whose processes are killed once a quarter is done
  WORKER_ADDRESS     the host of the worker in that namespace (to wait until it has work)
"""

import json
import subprocess
import sys
import time

from distributed import Client, as_completed

PARTITION = 4


def scan_partition(paths):
    # Imported on the worker, where the module lies on its PYTHONPATH.
    import tarvil

    return list(tarvil.scan_many(paths, jobs=1))


def canonical(obj):
    return json.dumps(obj, sort_keys=True, ensure_ascii=False)


def main():
    scheduler, paths_file, local_file, namespace, worker_host = sys.argv[1:6]
    with open(paths_file, encoding="utf-8") as paths:
        paths = [line.rstrip("\n") for line in paths if line.strip()]
    partitions = [paths[i : i + PARTITION] for i in range(0, len(paths), PARTITION)]

    client = Client(scheduler, timeout=30)
    client.wait_for_workers(3, timeout=60)
    workers = client.scheduler_info()["workers"]
    target = [address for address in workers if worker_host in address]
    if len(workers) < 3 or not target:
        sys.exit(f"expected three workers, one on {worker_host}: {sorted(workers)}")

    futures = client.map(scan_partition, partitions, pure=False)
    objects = []
    done = 0
    stopped = False
    processes = 0
    for future in as_completed(futures):
        objects.extend(future.result())
        done += 1
        if not stopped and done >= len(partitions) // 4:
            # Stop the host while its worker has tasks: their results are lost with it, and the
            # scheduler must run them again elsewhere.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not any(
                client.processing(workers=target).values()
            ):
                time.sleep(0.001)
            listing = subprocess.run(
                ["ip", "netns", "pids", namespace], check=True, capture_output=True, text=True
            )
            pids = listing.stdout.split()
            processes = len(pids)
            subprocess.run(["kill", "-9", *pids], check=False, capture_output=True)
            stopped = True
    client.close()

    with open(local_file, encoding="utf-8") as local:
        expected = sorted(canonical(json.loads(line)) for line in local)
    got = sorted(canonical(obj) for obj in objects)
    if got != expected:
        missing = len(set(expected) - set(got))
        extra = len(got) - len(expected)
        sys.exit(f"the objects differ from the local scan's: {missing} missing, {extra:+d} in count")
    if processes == 0:
        sys.exit("the worker's host had no process to stop: the run tested nothing")
    print(
        f"Dask, 3 workers, 1 host stopped amid its tasks: {len(got)} objects equal a local scan's"
    )


if __name__ == "__main__":
    main()
