#!/usr/bin/python3
"""The helpers of bench/scan_object_memory.sh's batch part.

  batch_bounds.py run TMPDIR COMMAND...   runs COMMAND with TMPDIR set, its output to /dev/null,
      sampling every few milliseconds the sizes of its open files that lie in TMPDIR; prints
      "<peak KiB of those files together> <peak resident KiB> <seconds> <status>".
  batch_bounds.py tree ROOT LEVELS WIDTH [FOLDER]   makes LEVELS nested folders under ROOT,
      each holding WIDTH entries of 255-byte names and the next folder, named FOLDER: "~" (the
      default) sorts after the entries, "!" before them. The entries are links to one FIFO per
      folder, which a walk lists and passes over: what is measured is the walk, not the files.
      Folders are made relative to their parent's descriptor, so no path is ever too long.
"""
import os
import resource
import subprocess
import sys
import time


def run(tmpdir, command):
    tmpdir = os.path.realpath(tmpdir)
    environment = dict(os.environ, TMPDIR=tmpdir)
    started = time.monotonic()
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(command, stdout=null, stderr=null, env=environment)
    peak = 0
    fd_dir = f"/proc/{process.pid}/fd"
    while process.poll() is None:
        total = 0
        try:
            for fd in os.listdir(fd_dir):
                try:
                    target = os.readlink(os.path.join(fd_dir, fd))
                    if target.startswith(tmpdir + "/"):
                        total += os.stat(os.path.join(fd_dir, fd)).st_size
                except OSError:
                    pass
        except OSError:
            pass
        peak = max(peak, total)
        time.sleep(0.005)
    seconds = time.monotonic() - started
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print(peak // 1024, rss, f"{seconds:.2f}", process.returncode)


def tree(root, levels, width, folder):
    os.makedirs(root, exist_ok=True)
    parent = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(levels):
        os.mkdir(folder, dir_fd=parent)
        child = os.open(folder, os.O_RDONLY | os.O_DIRECTORY, dir_fd=parent)
        os.close(parent)
        parent = child
        first = f"{0:05d}".ljust(255, "n")
        os.mkfifo(first, dir_fd=parent)
        for n in range(1, width):
            name = f"{n:05d}".ljust(255, "n")
            os.link(first, name, src_dir_fd=parent, dst_dir_fd=parent)
    os.close(parent)


if __name__ == "__main__":
    if sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3:])
    elif sys.argv[1] == "tree":
        folder = sys.argv[5] if len(sys.argv) > 5 else "~"
        tree(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), folder)
