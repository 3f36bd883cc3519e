#!/usr/bin/python3
"""The Python module's figures, each against its goal.

  (p1) tarvil.scan_many over a collection against tarvil-scan writing to /dev/null, both with
       the same number of workers, runs alternated, the median of the pairs' ratios (goal: at
       most 1.2 times);
  (p2) tarvil.scan_many over the same files against python3-pefile's parse of each with the
       digests (MD5, SHA-1, SHA-256 through hashlib) and the import hash (goal: at least 10
       times as fast), with one worker and with the workers of (p1);
  (p3) the ways of making a dict of one object's line, over the lines of the collection:
       json.loads in Python, the module's in-place RapidJSON reader building the objects as it
       reads, and that reader alone building nothing (what a writer that made Python objects
       straight away, with no line between, could save at most).

The files sit in the page cache. Not a test: nothing fails on a missed goal.

Usage: bench/python_scan.py BUILD_DIR DIR [JOBS]   (BUILD_DIR holds tarvil-scan and python/)
"""
import hashlib
import json
import os
import statistics
import subprocess
import sys
import time

build_dir, collection = sys.argv[1], sys.argv[2]
jobs = int(sys.argv[3]) if len(sys.argv) > 3 else min(os.cpu_count() or 1, 4)
pairs = int(os.environ.get("TARVIL_BENCH_PAIRS", "5"))
sys.path.insert(0, os.path.join(build_dir, "python"))
import tarvil  # noqa: E402

scan_program = os.path.join(build_dir, "tarvil-scan")
files = sorted(os.path.join(root, name) for root, _, names in os.walk(collection) for name in names)
total_bytes = sum(os.path.getsize(path) for path in files)
for path in files:
    with open(path, "rb") as warm:
        while warm.read(1 << 20):
            pass
print(f"   {len(files)} files, {total_bytes / 1e6:.1f} MB, {jobs} workers")


def timed(action):
    started = time.perf_counter()
    action()
    return time.perf_counter() - started


def run_program(workers):
    with open(os.devnull, "wb") as sink:
        subprocess.run([scan_program, "-j", str(workers), "--all", collection], stdout=sink,
                       check=True)


def run_module(workers):
    count = 0
    for _ in tarvil.scan_many([collection], jobs=workers, all=True):
        count += 1
    assert count == len(files), (count, len(files))


print(f"== (p1) tarvil.scan_many against tarvil-scan > /dev/null, -j {jobs} ({pairs} pairs)")
ratios, program_times, module_times = [], [], []
for _ in range(pairs):
    program_seconds = timed(lambda: run_program(jobs))
    module_seconds = timed(lambda: run_module(jobs))
    program_times.append(program_seconds)
    module_times.append(module_seconds)
    ratios.append(module_seconds / program_seconds)
print(f"   tarvil-scan {statistics.median(program_times):.3f} s, "
      f"scan_many {statistics.median(module_times):.3f} s: "
      f"{statistics.median(ratios):.3f} times as long (goal: at most 1.2)")


def run_pefile():
    import pefile
    for path in files:
        with open(path, "rb") as source:
            data = source.read()
        hashlib.md5(data).hexdigest()
        hashlib.sha1(data).hexdigest()
        hashlib.sha256(data).hexdigest()
        try:
            image = pefile.PE(data=data)
            image.get_imphash()
            image.close()
        except pefile.PEFormatError:
            pass


print("== (p2) tarvil.scan_many against python3-pefile with hashlib's digests and get_imphash")
try:
    import pefile  # noqa: F401
    pefile_seconds = timed(run_pefile)
    one_seconds = min(timed(lambda: run_module(1)) for _ in range(3))
    many_seconds = statistics.median(module_times)
    print(f"   python3-pefile {pefile_seconds:.3f} s; scan_many jobs=1 {one_seconds:.3f} s: "
          f"{pefile_seconds / one_seconds:.1f} times as fast; jobs={jobs} {many_seconds:.3f} s: "
          f"{pefile_seconds / many_seconds:.1f} times as fast (goal: at least 10)")
except ImportError:
    print("   skipped: Debian's python3-pefile is not installed")

print("== (p3) a dict of each line of the collection (the best of 5 rounds)")
lines = subprocess.run([scan_program, "-j", str(jobs), "--all", collection], check=True,
                       capture_output=True).stdout.splitlines()
line_bytes = sum(len(line) for line in lines)
assert all(tarvil._object_of_line(line) == json.loads(line) for line in lines)
ways = [
    ("json.loads", lambda: [json.loads(line) for line in lines]),
    ("in-place reader to dicts", lambda: [tarvil._object_of_line(line) for line in lines]),
    ("in-place reader alone", lambda: [tarvil._read_line_only(line) for line in lines]),
]
for name, way in ways:
    seconds = min(timed(way) for _ in range(5))
    print(f"   {name:26s} {seconds * 1e3:8.2f} ms, {line_bytes / seconds / 1e6:7.1f} MB/s of lines")
