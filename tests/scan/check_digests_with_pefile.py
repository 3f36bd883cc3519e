#!/usr/bin/python3
"""Compares the parts' digests of tarvil-scan objects with what Debian's python3-pefile and
hashlib compute from the same files: each section's md5 and sha256 (entropy.sections) with
pefile's section.get_hash_md5() and get_hash_sha256(), and the overlay's md5, sha256 and
entropy with hashlib and a direct count over the file's bytes from the object's offset (where
the overlay begins is the facts' cross-check's concern, which compares it with pefile), and
each resource language's sha256 and entropy with hashlib and a count over its size bytes from
its data_offset, and with the data pefile reads for the same OffsetToData and Size
(DIRECTORY_ENTRY_RESOURCE, pe.get_data).

pefile reads a section from its PointerToRawData rounded down to 512 bytes where FileAlignment
is at least that, and ends it at PointerToRawData + SizeOfRawData: such a section, whose range
is not the table's, is counted apart and not compared. Sections past the cap on the bytes
digested have no digests and are not compared.

Usage: check_digests_with_pefile.py OBJECTS.jsonl
Prints one line "differs FILE PART INDEX" per digest that differs (FILE the path's last
component, PART sections, overlay, resources or resources-pefile, INDEX the section's, the
language's OffsetToData in hexadecimal, or -), then the two values, and at the end one line
"compared N sections, M overlays, L resources (P with pefile), R rounded"; exit status 0.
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


def our_languages(resources):
    for kind in (resources or {}).get("types", []):
        for name in kind.get("names", []):
            for language in name.get("languages", []):
                yield language


def pefile_resources(pe):
    """pefile's data of each language entry by its (OffsetToData, Size)."""
    try:
        pe.parse_data_directories(
            directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    except Exception:  # pefile gives up on some damaged trees: then nothing is compared
        return {}
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in getattr(root, "entries", []):
        for name in getattr(getattr(kind, "directory", None), "entries", []):
            for language in getattr(getattr(name, "directory", None), "entries", []):
                data = getattr(language, "data", None)
                if data is None:
                    continue
                key = (data.struct.OffsetToData, data.struct.Size)
                if key not in found:
                    try:
                        found[key] = pe.get_data(*key)
                    except pefile.PEFormatError:
                        pass
    return found


def main(path):
    sections = overlays = rounded = languages = with_pefile = 0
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
            resources = (item.get("pe") or {}).get("resources")
            theirs_by_entry = pefile_resources(pe) if pe is not None and resources else {}
            with open(pe_path, "rb") as image:
                contents = image.read()
            for language in our_languages(resources):
                if language.get("data_offset") is None or "entropy" not in language:
                    continue
                start = language["data_offset"]
                data = contents[start:start + language["size"]]
                where = "%x" % language["OffsetToData"]
                mine = (language.get("sha256"), language["entropy"])
                if (hashlib.sha256(data).hexdigest() != mine[0] or
                        abs(entropy_of(data) - mine[1]) > 1e-6):
                    print("differs %s resources %s" % (name, where))
                    print("  hashlib %s %r" % (hashlib.sha256(data).hexdigest(), entropy_of(data)))
                    print("  ours    %s %r" % mine)
                languages += 1
                key = (language["OffsetToData"], language["size"])
                if key in theirs_by_entry:
                    theirs = hashlib.sha256(theirs_by_entry[key]).hexdigest()
                    if theirs != mine[0]:
                        print("differs %s resources-pefile %s" % (name, where))
                        print("  pefile %s (%d bytes)" % (theirs, len(theirs_by_entry[key])))
                        print("  ours   %s (%d bytes)" % (mine[0], len(data)))
                    with_pefile += 1
    print("compared %d sections, %d overlays, %d resources (%d with pefile), %d rounded" %
          (sections, overlays, languages, with_pefile, rounded))


if __name__ == "__main__":
    main(sys.argv[1])
