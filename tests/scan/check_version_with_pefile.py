#!/usr/bin/python3
"""Compares the string tables and translations of tarvil-scan objects (pe.version.file_info)
with python3-pefile's FileInfo of the same files (StringTable: LangID and entries; VarFileInfo:
its first Var's entry).

Both sides are put in pefile's terms, one line per fact: "StringFileInfo", "table LANGID",
"entries {KEY: VALUE, ...}" (a dict, so that a key given twice keeps its first place and its last
value, as pefile keeps it), "VarFileInfo", "var KEY 0xLLLL 0xCCCC" (the last pair, as pefile keeps
it). Texts are UTF-8, lone surrogates as backslash escapes.

Usage: check_version_with_pefile.py OBJECTS.jsonl
Prints one line "differs FILE version" per object that differs (FILE the path's last component),
followed by the two forms, and one line "compared N" at the end; exit status 0.
"""
import json
import os
import sys

import pefile


def text(holder, key):
    """A text member as pefile gives texts: from its UTF-16LE units where key_hex gives them."""
    if key + "_hex" in holder:
        units = bytes.fromhex(holder[key + "_hex"]).decode("utf-16-le", "surrogatepass")
    else:
        units = holder[key]
    return units.encode("utf-8", "backslashreplace").decode("utf-8")


def pefile_text(value):
    return value.decode("utf-8", "backslashreplace") if isinstance(value, bytes) else str(value)


def our_lines(version):
    lines = []
    if not version:
        return lines
    for block in version["file_info"]:
        if "StringFileInfo" in block:
            lines.append("StringFileInfo")
            for table in block["StringFileInfo"]:
                lines.append("table " + text(table, "key"))
                entries = {}
                for string in table["strings"]:
                    entries[text(string, "key")] = text(string, "value")
                lines.append("entries " + json.dumps(entries, ensure_ascii=False))
        else:
            lines.append("VarFileInfo")
            pairs = block["VarFileInfo"]["Translation"]
            if pairs:
                lines.append("var Translation 0x%04x 0x%04x" % (pairs[-1]["language"],
                                                                 pairs[-1]["code_page"]))
    return lines


def their_lines(path):
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[2])
    except pefile.PEFormatError as error:
        return None, str(error)
    lines = []
    file_info = getattr(pe, "FileInfo", [])
    for block in file_info[0] if file_info else []:
        if hasattr(block, "StringTable"):
            lines.append("StringFileInfo")
            for table in block.StringTable:
                lines.append("table " + pefile_text(table.LangID))
                entries = {pefile_text(key): pefile_text(value)
                           for key, value in table.entries.items()}
                lines.append("entries " + json.dumps(entries, ensure_ascii=False))
        elif hasattr(block, "Var"):
            lines.append("VarFileInfo")
            for var in block.Var[:1]:
                for key, value in getattr(var, "entry", {}).items():
                    lines.append("var %s %s" % (pefile_text(key), value))
    return lines, None


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    compared = 0
    with open(arguments[0], "rb") as objects:
        for line in objects:
            scanned = json.loads(line)
            if "pe" not in scanned:
                continue
            theirs, error = their_lines(scanned["path"])
            if theirs is None:
                continue
            compared += 1
            mine = our_lines(scanned["pe"].get("version"))
            if mine != theirs:
                print("differs %s version" % os.path.basename(scanned["path"]))
                for fact in mine:
                    print("  ours   " + fact)
                for fact in theirs:
                    print("  pefile " + fact)
    print("compared %d" % compared)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
