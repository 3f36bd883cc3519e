#!/usr/bin/python3
"""Compares the fuzzy hashes of tarvil-scan --fuzzy objects with what Debian's python3-ssdeep and
python3-tlsh give for the same files: ssdeep the same text, tlsh "T1" and python3-tlsh's digits,
and null where python3-tlsh gives none (fewer than 256 bytes: too_short; else too_uniform).

Usage: check_fuzzy_hashes.py OBJECTS.jsonl
Prints each difference with the file it was found in; exit status 0 when there is none.
"""
import json
import sys

import ssdeep
import tlsh


def check(problems, scanned):
    path = scanned["path"]
    if "md5" not in scanned:
        for member in ("ssdeep", "tlsh", "ssdeep_null_reason", "tlsh_null_reason"):
            if member in scanned:
                problems.append(f"{path}: {member} without digests")
        return
    with open(path, "rb") as file:
        data = file.read()
    expected_ssdeep = ssdeep.hash(data)
    if scanned.get("ssdeep") != expected_ssdeep:
        problems.append(f"{path}: ssdeep {scanned.get('ssdeep')!r}, python3-ssdeep "
                        f"{expected_ssdeep!r}")
    theirs = tlsh.hash(data)
    if theirs in ("", "TNULL"):
        reason = "too_short" if len(data) < 256 else "too_uniform"
        if scanned.get("tlsh", "absent") is not None or scanned.get("tlsh_null_reason") != reason:
            problems.append(f"{path}: tlsh {scanned.get('tlsh')!r} "
                            f"({scanned.get('tlsh_null_reason')!r}), python3-tlsh none: {reason}")
    else:
        body = theirs[2:] if theirs.startswith("T1") else theirs
        if scanned.get("tlsh") != "T1" + body or "tlsh_null_reason" in scanned:
            problems.append(f"{path}: tlsh {scanned.get('tlsh')!r}, python3-tlsh {theirs!r}")


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    problems = []
    count = 0
    with open(arguments[0], encoding="utf-8") as lines:
        for line in lines:
            check(problems, json.loads(line))
            count += 1
    for problem in problems:
        print(problem)
    if count == 0:
        print("no objects to compare")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
