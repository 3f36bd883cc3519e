#!/usr/bin/python3
"""Compares the parts' digests of tarvil-scan objects with what Debian's python3-pefile and
hashlib compute from the same files: each section's md5 and sha256 (entropy.sections) with
pefile's section.get_hash_md5() and get_hash_sha256(), and the overlay's md5, sha256 and
entropy with hashlib and a direct count over the file's bytes from the object's offset (where
the overlay begins is the facts' cross-check's concern, which compares it with pefile).

pefile reads a section from its PointerToRawData rounded down to 512 bytes where FileAlignment
is at least that, and ends it at PointerToRawData + SizeOfRawData: such a section, whose range
is not the table's, is counted apart and not compared. Sections past the cap on the bytes
digested have no digests and are not compared.

Usage: check_digests_with_pefile.py OBJECTS.jsonl
Prints one line "differs FILE PART INDEX" per digest that differs (FILE the path's last
component, PART sections or overlay, INDEX the section's or -), then the two values, and at the
end one line "compared N sections, M overlays, R rounded"; exit status 0.
"""
import hashlib
import json
import math
import os
import sys

import pefile


def entropy_of(data):
    if not data:
        return 0.0
    counts = [0] * 256
    for byte in data:
        counts[byte] += 1
    total = len(data)
    return -sum(c / total * math.log2(c / total) for c in counts if c)


def main(path):
    sections = overlays = rounded = 0
    with open(path, encoding="utf-8") as objects:
        for line in objects:
            item = json.loads(line)
            pe_path = item["path"]
            name = os.path.basename(pe_path)
            ours = item.get("entropy", {}).get("sections", [])
            try:
                pe = pefile.PE(pe_path, fast_load=True)
            except pefile.PEFormatError:
                pe = None
            if pe is not None:
                # pefile sorts its sections by VirtualAddress: each is paired with our entry by
                # the place of its header in the table.
                table = (pe.FILE_HEADER.get_file_offset() + pe.FILE_HEADER.sizeof() +
                         pe.FILE_HEADER.SizeOfOptionalHeader)
                for section in pe.sections:
                    index = (section.get_file_offset() - table) // section.sizeof()
                    if index >= len(ours) or "md5" not in ours[index]:
                        continue
                    entry = ours[index]
                    if section.get_PointerToRawData_adj() != section.PointerToRawData:
                        rounded += 1
                        continue
                    theirs = (section.get_hash_md5(), section.get_hash_sha256())
                    mine = (entry["md5"], entry.get("sha256"))
                    if theirs != mine:
                        print("differs %s sections %d" % (name, entry["index"]))
                        print("  pefile %s %s" % theirs)
                        print("  ours   %s %s" % mine)
                    sections += 1
            overlay = (item.get("pe") or {}).get("overlay") or {}
            if "offset" in overlay:
                with open(pe_path, "rb") as image:
                    image.seek(overlay["offset"])
                    data = image.read()
                theirs = (hashlib.md5(data).hexdigest(), hashlib.sha256(data).hexdigest())
                mine = (overlay.get("md5"), overlay.get("sha256"))
                if theirs != mine or abs(entropy_of(data) - overlay.get("entropy", -1)) > 1e-6:
                    print("differs %s overlay -" % name)
                    print("  hashlib %s %s %r" % (theirs + (entropy_of(data),)))
                    print("  ours    %s %s %r" % (mine + (overlay.get("entropy"),)))
                overlays += 1
    print("compared %d sections, %d overlays, %d rounded" % (sections, overlays, rounded))


if __name__ == "__main__":
    main(sys.argv[1])
