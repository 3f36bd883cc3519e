#!/usr/bin/python3
"""Compares the rich header hash of tarvil-scan objects (pe.rich.hash) with the MD5 of the clear
data that Debian's python3-yara gives in its pe module (rich_signature.clear_data).

The module's data is what a match hands the modules callback; the rule matches every file, so
that each file is parsed once and nothing of the rule language takes part.

Usage: check_rich_hash_with_yara.py OBJECTS.jsonl
Prints one line "differs FILE rich_hash" per object whose hash differs (FILE the path's last
component), followed by the two hashes ("-" for none), and one line "compared N" at the end;
exit status 0.
"""
import hashlib
import json
import os
import sys

import yara

RULES = yara.compile(source='import "pe" rule any_file { condition: true }')


def their_hash(path):
    with open(path, "rb") as examined:
        data = examined.read()
    modules = {}

    def keep(module):
        if module.get("module") == "pe":
            modules.update(module)
        return yara.CALLBACK_CONTINUE

    RULES.match(data=data, modules_callback=keep)
    clear_data = (modules.get("rich_signature") or {}).get("clear_data")
    return hashlib.md5(clear_data).hexdigest() if clear_data else None


def our_hash(scanned):
    rich = (scanned.get("pe") or {}).get("rich")
    return rich.get("hash") if rich else None


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    compared = 0
    with open(arguments[0], "rb") as lines:
        for line in lines:
            scanned = json.loads(line)
            if "pe" not in scanned:
                continue
            compared += 1
            ours, theirs = our_hash(scanned), their_hash(scanned["path"])
            if ours != theirs:
                print("differs %s rich_hash" % os.path.basename(scanned["path"]))
                print("  ours " + (ours or "-"))
                print("  yara " + (theirs or "-"))
    print("compared %d" % compared)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
